#pragma once

// Library error codes. Every failing operation records one of them as the
// calling thread's last error; their fixed texts come from
// KVR_Error::getErrorDescription. Codes are plain integers so that callers can
// pass any value: 155 or more is recorded as 1 (unknown error).
using KVR_ErrorCode = int;

// Names for the codes used most often across the library.
enum : KVR_ErrorCode {
  KVR_Error_NoError = 0,
  KVR_Error_UnknownError = 1,
  KVR_Error_Timeout = 6,
  KVR_Error_OutOfMemory = 11,
  KVR_Error_KvrTimeout = 17,
  KVR_Error_NotSupported = 19,
  KVR_Error_OutOfBounds = 23,
  KVR_Error_UsageError = 24,
  KVR_Error_InvalidArgument = 28,
  KVR_Error_TryAgain = 29,
  KVR_Error_Interrupted = 30,
  KVR_Error_InternalError = 54,
  KVR_Error_WrongThread = 63,
  KVR_Error_HostNotResolved = 79,
};

// Number of codes with a fixed text (0 to 154).
constexpr int KVR_ErrorCodeCount = 155;
