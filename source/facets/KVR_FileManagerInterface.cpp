#include "kavrone/facets/KVR_FileManagerInterface.h"

#include "core/KVR_DeviceFacetHooks.h"
#include "kavrone/runtime/values/KVR_StreamBuffer.h"
#include "kavrone/runtime/values/KVR_StringTools.h"
#include "runtime/KVR_Fail.h"

namespace {

// A device deletes the file manager it made through this module, which knows
// the class.
const KVR_DeviceFacetHooks::FileManager g_fileManagerHooks{[](KVR_FileManagerInterface* manager) { delete manager; }};
const bool g_deleterInstalled = [] {
  KVR_Seam<const KVR_DeviceFacetHooks::FileManager>::install(&g_fileManagerHooks);
  return true;
}();

}  // namespace

KVR_FileManagerInterface::KVR_FileManagerInterface(bool eraseSupported, Type kind)
    : KVR_Object("KVR_FileManagerInterface"),
      KVR_Interface(kind == Type_UsbVendorRequests || kind == Type_ZelNetFileProtocol
                        ? KVR_InterfaceType_FileManager
                        : KVR_InterfaceType_ZelFatFsFileManager),
      m_kind(kind),
      m_eraseSupported(eraseSupported) {}

bool KVR_FileManagerInterface::writeFile(const std::string& name, const void* data, unsigned long long size) {
  if (!data && size != 0) {
    return KVR_FAIL(KVR_Error_InvalidArgument, "no data for " + std::to_string(size) + " bytes");
  }
  KVR_StreamBuffer buffer(static_cast<const uint8_t*>(data), size);
  std::istream stream(&buffer);
  return writeFile(name, stream, size);
}

bool KVR_FileManagerInterface::writeFile(const std::string& name, const std::vector<unsigned char>& data) {
  KVR_StreamBuffer buffer(data);
  std::istream stream(&buffer);
  return writeFile(name, stream, data.size());
}

void KVR_FileManagerInterface::addFileCallBackProgress(CallBackOnProgress* callback) {
  if (callback) m_progressListeners.addListener(callback);
}

void KVR_FileManagerInterface::removeFileCallBackProgress(CallBackOnProgress* callback) {
  m_progressListeners.removeListener(callback);
}

namespace {

KVR_WString bytesWrittenText(unsigned int done, unsigned int total) {
  if (total != 0) {
    float percent = static_cast<float>(done) * 100.0f / static_cast<float>(total);
    return KVR_WString(KVR_String_format("%4.0f %%", static_cast<double>(percent)));
  }
  if (done != 0) return KVR_WString(std::to_string(done) + " bytes written");
  return KVR_WString();
}

}  // namespace

void KVR_FileManagerInterface::emitOpeningFile(KVR_Device* device) {
  emitWriteProgress(device, 0, 0, KVR_WString("Opening file for writing"));
}

void KVR_FileManagerInterface::emitBytesWritten(KVR_Device* device, unsigned int done, unsigned int total) {
  // Reported at every sector of a long write: the text is made only for
  // someone to read it.
  if (m_progressListeners.isEmpty()) return;
  emitWriteProgress(device, done, total, bytesWrittenText(done, total));
}

void KVR_FileManagerInterface::emitClosingFile(KVR_Device* device) {
  emitWriteProgress(device, 0, 0, KVR_WString("Closing file "));
}

void KVR_FileManagerInterface::emitWriteProgress(KVR_Device* device, unsigned int done, unsigned int total,
                                                 const KVR_WString& text) {
  m_progressListeners.emit(&CallBackOnProgress::onFileWritingProgress, device, done, total, text);
}

void KVR_FileManagerInterface::emitReadProgress(KVR_Device* device, unsigned int done, unsigned int total,
                                                const KVR_WString& text) {
  m_progressListeners.emit(&CallBackOnProgress::onFileReadingProgress, device, done, total, text);
}
