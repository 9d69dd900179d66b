#include "zel/usb/KVR_UsbBackend.h"

#include <cstdio>

KVR_ErrorCode KVR_UsbResultError(int result) {
  switch (result) {
    case KVR_UsbResult_Success:
      return KVR_Error_NoError;
    case KVR_UsbResult_Timeout:
      return KVR_Error_KvrTimeout;
    case KVR_UsbResult_Pipe:
      return KVR_Error_InternalUsbPipeError;
    case KVR_UsbResult_NoDevice:
    case KVR_UsbResult_NotFound:
      return KVR_Error_DeviceDisconnected;
    case KVR_UsbResult_Access:
      return KVR_Error_PermissionDenied;
    case KVR_UsbResult_Busy:
      return KVR_Error_DeviceUsedByAnotherProgram;
    case KVR_UsbResult_Io:
      return KVR_Error_IoError;
    case KVR_UsbResult_Overflow:
      return KVR_Error_InternalUsbError;
    case KVR_UsbResult_Interrupted:
      return KVR_Error_Interrupted;
    case KVR_UsbResult_NoMem:
      return KVR_Error_OutOfMemory;
    case KVR_UsbResult_NotSupported:
      return KVR_Error_NotSupported;
    case KVR_UsbResult_InvalidParam:
      return KVR_Error_InvalidArgument;
    default:
      // Byte counts are not results; every other negative value is libusb's
      // "other" or one it may add later.
      return result > 0 ? KVR_Error_NoError : KVR_Error_UnknownError;
  }
}

KVR_ErrorCode KVR_UsbTransferStatusError(int status) {
  switch (status) {
    case KVR_UsbTransferStatus_Completed:
      return KVR_Error_NoError;
    case KVR_UsbTransferStatus_TimedOut:
      return KVR_Error_KvrTimeout;
    case KVR_UsbTransferStatus_Stall:
      return KVR_Error_InternalUsbPipeError;
    case KVR_UsbTransferStatus_NoDevice:
      return KVR_Error_DeviceDisconnected;
    case KVR_UsbTransferStatus_Cancelled:
      return KVR_Error_UsbTransferCanceled;
    case KVR_UsbTransferStatus_Overflow:
      return KVR_Error_InternalUsbError;
    default:
      return KVR_Error_IoError;
  }
}

std::string KVR_UsbDevicePath(const KVR_UsbDeviceInfo& info) {
  char head[64];
  std::snprintf(head, sizeof(head), "USB#VID_%04X&PID_%04X#BUS%03u&PORT", info.vendorId(), info.productId(),
                info.busNumber);
  std::string path = head;
  if (info.portNumbers.empty()) path += "0";
  for (size_t i = 0; i < info.portNumbers.size(); ++i) {
    if (i > 0) path += ".";
    path += std::to_string(info.portNumbers[i]);
  }
  char address[16];
  std::snprintf(address, sizeof(address), "&ADDR%03u", info.address);
  return path + address;
}
