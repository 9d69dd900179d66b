#include "KVR_LibUsbBackend.h"

#include <libusb.h>

#include <initializer_list>
#include <utility>

#include "kavrone/runtime/KVR_Object.h"

// The backend's results and statuses are libusb's own values.
constexpr bool allSame(std::initializer_list<std::pair<int, int>> pairs) {
  for (const auto& [ours, theirs] : pairs) {
    if (ours != theirs) return false;
  }
  return true;
}
static_assert(allSame({{KVR_UsbResult_Io, LIBUSB_ERROR_IO},
                       {KVR_UsbResult_InvalidParam, LIBUSB_ERROR_INVALID_PARAM},
                       {KVR_UsbResult_Access, LIBUSB_ERROR_ACCESS},
                       {KVR_UsbResult_NoDevice, LIBUSB_ERROR_NO_DEVICE},
                       {KVR_UsbResult_NotFound, LIBUSB_ERROR_NOT_FOUND},
                       {KVR_UsbResult_Busy, LIBUSB_ERROR_BUSY},
                       {KVR_UsbResult_Timeout, LIBUSB_ERROR_TIMEOUT},
                       {KVR_UsbResult_Overflow, LIBUSB_ERROR_OVERFLOW},
                       {KVR_UsbResult_Pipe, LIBUSB_ERROR_PIPE},
                       {KVR_UsbResult_Interrupted, LIBUSB_ERROR_INTERRUPTED},
                       {KVR_UsbResult_NoMem, LIBUSB_ERROR_NO_MEM},
                       {KVR_UsbResult_NotSupported, LIBUSB_ERROR_NOT_SUPPORTED},
                       {KVR_UsbResult_Other, LIBUSB_ERROR_OTHER}}));
static_assert(allSame({{KVR_UsbTransferStatus_Completed, LIBUSB_TRANSFER_COMPLETED},
                       {KVR_UsbTransferStatus_Error, LIBUSB_TRANSFER_ERROR},
                       {KVR_UsbTransferStatus_TimedOut, LIBUSB_TRANSFER_TIMED_OUT},
                       {KVR_UsbTransferStatus_Cancelled, LIBUSB_TRANSFER_CANCELLED},
                       {KVR_UsbTransferStatus_Stall, LIBUSB_TRANSFER_STALL},
                       {KVR_UsbTransferStatus_NoDevice, LIBUSB_TRANSFER_NO_DEVICE},
                       {KVR_UsbTransferStatus_Overflow, LIBUSB_TRANSFER_OVERFLOW}}));

namespace {

libusb_device_handle* deviceHandle(void* handle) {
  return static_cast<libusb_device_handle*>(handle);
}

// The device with one reference of libusb's, given back with the last copy.
std::shared_ptr<void> referencedDevice(libusb_device* device) {
  libusb_ref_device(device);
  return std::shared_ptr<void>(device, [](void* d) { libusb_unref_device(static_cast<libusb_device*>(d)); });
}

// What libusb knows of a device without asking it: its cached descriptor,
// in the wire order, and its place on the buses.
KVR_UsbDeviceInfo describe(libusb_device* device) {
  KVR_UsbDeviceInfo info;
  libusb_device_descriptor d{};
  if (libusb_get_device_descriptor(device, &d) == LIBUSB_SUCCESS) {
    auto put16 = [&info](size_t at, uint16_t value) {
      info.descriptor[at] = static_cast<uint8_t>(value & 0xFF);
      info.descriptor[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    info.descriptor[0] = d.bLength;
    info.descriptor[1] = d.bDescriptorType;
    put16(2, d.bcdUSB);
    info.descriptor[4] = d.bDeviceClass;
    info.descriptor[5] = d.bDeviceSubClass;
    info.descriptor[6] = d.bDeviceProtocol;
    info.descriptor[7] = d.bMaxPacketSize0;
    put16(8, d.idVendor);
    put16(10, d.idProduct);
    put16(12, d.bcdDevice);
    info.descriptor[14] = d.iManufacturer;
    info.descriptor[15] = d.iProduct;
    info.descriptor[16] = d.iSerialNumber;
    info.descriptor[17] = d.bNumConfigurations;
  }
  info.busNumber = libusb_get_bus_number(device);
  info.address = libusb_get_device_address(device);
  // USB 3 allows seven tiers of hubs.
  uint8_t ports[7];
  int count = libusb_get_port_numbers(device, ports, sizeof(ports));
  if (count > 0) info.portNumbers.assign(ports, ports + count);
  info.device = referencedDevice(device);
  return info;
}

void LIBUSB_CALL transferDone(libusb_transfer* transfer) {
  auto* request = static_cast<KVR_UsbAsynchronousRequest*>(transfer->user_data);
  request->status = transfer->status;
  request->transferred = transfer->actual_length > 0 ? static_cast<uint32_t>(transfer->actual_length) : 0;
  request->callback(request);
}

int LIBUSB_CALL hotplugNotice(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* user) {
  static_cast<KVR_UsbHotplugListener*>(user)->onUsbDeviceHotplug(describe(device),
                                                                 event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
  return 0;  // stay registered
}

}  // namespace

std::unique_ptr<KVR_LibUsbBackend> KVR_LibUsbBackend::create() {
  libusb_context* context = nullptr;
  int result = libusb_init(&context);
  if (result != LIBUSB_SUCCESS) {
    KVR_SET_ERROR(KVR_UsbResultError(result),
                  std::string("[KVR_LibUsbBackend::create] libusb cannot start: ") + libusb_error_name(result));
    return nullptr;
  }
  return std::unique_ptr<KVR_LibUsbBackend>(new KVR_LibUsbBackend(context));
}

KVR_LibUsbBackend::~KVR_LibUsbBackend() {
  libusb_exit(m_context);
}

int KVR_LibUsbBackend::listDevices(std::vector<KVR_UsbDeviceInfo>& devices) {
  devices.clear();
  libusb_device** list = nullptr;
  ssize_t count = libusb_get_device_list(m_context, &list);
  if (count < 0) return static_cast<int>(count);
  for (ssize_t i = 0; i < count; ++i) devices.push_back(describe(list[i]));
  libusb_free_device_list(list, 1);
  return LIBUSB_SUCCESS;
}

int KVR_LibUsbBackend::open(const std::shared_ptr<void>& device, void** handle) {
  libusb_device_handle* opened = nullptr;
  int result = libusb_open(static_cast<libusb_device*>(device.get()), &opened);
  *handle = result == LIBUSB_SUCCESS ? opened : nullptr;
  return result;
}

int KVR_LibUsbBackend::setAutoDetachKernelDriver(void* handle, bool on) {
  return libusb_set_auto_detach_kernel_driver(deviceHandle(handle), on ? 1 : 0);
}

int KVR_LibUsbBackend::claimInterface(void* handle, int interfaceNumber) {
  return libusb_claim_interface(deviceHandle(handle), interfaceNumber);
}

int KVR_LibUsbBackend::releaseInterface(void* handle, int interfaceNumber) {
  return libusb_release_interface(deviceHandle(handle), interfaceNumber);
}

void KVR_LibUsbBackend::close(void* handle) {
  libusb_close(deviceHandle(handle));
}

int KVR_LibUsbBackend::resetDevice(void* handle) {
  return libusb_reset_device(deviceHandle(handle));
}

int KVR_LibUsbBackend::controlTransfer(void* handle, uint8_t requestType, uint8_t request, uint16_t wValue,
                                       uint16_t wIndex, uint8_t* data, uint16_t length, uint32_t timeoutMs) {
  return libusb_control_transfer(deviceHandle(handle), requestType, request, wValue, wIndex, data, length, timeoutMs);
}

int KVR_LibUsbBackend::bulkTransfer(void* handle, uint8_t endpoint, uint8_t* data, int length, int* transferred,
                                    uint32_t timeoutMs) {
  *transferred = 0;
  return libusb_bulk_transfer(deviceHandle(handle), endpoint, data, length, transferred, timeoutMs);
}

int KVR_LibUsbBackend::getStringDescriptor(void* handle, uint8_t index, uint16_t languageId, uint8_t* data,
                                           int length) {
  return libusb_get_string_descriptor(deviceHandle(handle), index, languageId, data, length);
}

int KVR_LibUsbBackend::submitAsynchronous(KVR_UsbAsynchronousRequest* request) {
  libusb_transfer* transfer = libusb_alloc_transfer(0);
  if (!transfer) return LIBUSB_ERROR_NO_MEM;
  libusb_fill_bulk_transfer(transfer, deviceHandle(request->handle), request->endpoint, request->data,
                            static_cast<int>(request->length), &transferDone, request, request->timeoutMs);
  request->backendRecord = transfer;
  return libusb_submit_transfer(transfer);
}

int KVR_LibUsbBackend::cancelAsynchronous(KVR_UsbAsynchronousRequest* request) {
  return libusb_cancel_transfer(static_cast<libusb_transfer*>(request->backendRecord));
}

void KVR_LibUsbBackend::releaseAsynchronous(KVR_UsbAsynchronousRequest* request) {
  libusb_free_transfer(static_cast<libusb_transfer*>(request->backendRecord));
  request->backendRecord = nullptr;
}

int KVR_LibUsbBackend::handleEvents() {
  return libusb_handle_events_completed(m_context, nullptr);
}

void KVR_LibUsbBackend::interruptEvents() {
  libusb_interrupt_event_handler(m_context);
}

bool KVR_LibUsbBackend::hasHotplug() const {
  return libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0;
}

int KVR_LibUsbBackend::registerHotplug(uint16_t vendorId, KVR_UsbHotplugListener* listener, int* registration) {
  libusb_hotplug_callback_handle handle = 0;
  int result = libusb_hotplug_register_callback(
      m_context,
      static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
      static_cast<libusb_hotplug_flag>(0), vendorId, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, &hotplugNotice,
      listener, &handle);
  *registration = handle;
  return result;
}

void KVR_LibUsbBackend::deregisterHotplug(int registration) {
  libusb_hotplug_deregister_callback(m_context, registration);
}
