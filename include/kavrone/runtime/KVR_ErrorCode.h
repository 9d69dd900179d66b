#pragma once

// Library error codes. Every failing operation records one of them as the
// calling thread's last error; their fixed texts come from
// KVR_Error::getErrorDescription. Codes are plain integers so that callers can
// pass any value: 155 or more is recorded as 1 (unknown error).
using KVR_ErrorCode = int;

// The one list of the codes, in code order: X(name, code) for each. The names
// follow the fixed texts; the codes whose text is "Reserved error code" keep
// their number in their name.
#define KVR_ERROR_CODES(X)           \
  X(NoError, 0)                      \
  X(UnknownError, 1)                 \
  X(NetworkNotInitialised, 2)        \
  X(InternalNetworkError, 3)         \
  X(InvalidSocket, 4)                \
  X(ConnectionRefused, 5)            \
  X(Timeout, 6)                      \
  X(BrokenPipe, 7)                   \
  X(InvalidSlot, 8)                  \
  X(BadFileNumber, 9)                \
  X(PermissionDenied, 10)            \
  X(OutOfMemory, 11)                 \
  X(DeviceNotOpened, 12)             \
  X(PeerDisconnected, 13)            \
  X(DeviceDisconnected, 14)          \
  X(NoUsbTransferMethod, 15)         \
  X(DeviceUsedByAnotherProgram, 16)  \
  X(KvrTimeout, 17)                  \
  X(InternalUsbError, 18)            \
  X(NotSupported, 19)                \
  X(ShowTooBig, 20)                  \
  X(TooManyScenes, 21)               \
  X(TooManyTimeTriggers, 22)         \
  X(OutOfBounds, 23)                 \
  X(UsageError, 24)                  \
  X(Reserved25, 25)                  \
  X(ShowVersionNotCurrent, 26)       \
  X(ShowLoadFailed, 27)              \
  X(InvalidArgument, 28)             \
  X(TryAgain, 29)                    \
  X(Interrupted, 30)                 \
  X(OperationNotPermitted, 31)       \
  X(AddressInUse, 32)                \
  X(FileNotFound, 33)                \
  X(CommunicationError, 34)          \
  X(DeviceAlreadyOpened, 35)         \
  X(FirmwareTooOld, 36)              \
  X(SoftwareTooOld, 37)              \
  X(NetworkUnreachable, 38)          \
  X(NoBufferSpace, 39)               \
  X(InvalidHandle, 40)               \
  X(NoRouteToHost, 41)               \
  X(CommandNotRecognized, 42)        \
  X(ShowEmpty, 43)                   \
  X(InternalUsbPipeError, 44)        \
  X(GeneralFailure, 45)              \
  X(IoError, 46)                     \
  X(InvalidMemoryAccess, 47)         \
  X(ShowFrequencyNotSupported, 48)   \
  X(TooManyAreas, 49)                \
  X(TooManyPages, 50)                \
  X(CsaShowEmptyScene, 51)           \
  X(ConnectionAborted, 52)           \
  X(TooManyOpenFiles, 53)            \
  X(InternalError, 54)               \
  X(SocketAlreadyClosed, 55)         \
  X(DeviceMemorySizeNull, 56)        \
  X(OperationInProgress, 57)         \
  X(CsaShowTooManyChannels, 58)      \
  X(HostDown, 59)                    \
  X(ClassAlreadyExists, 60)          \
  X(UsbTransferCanceled, 61)         \
  X(BusEnumerationFailed, 62)        \
  X(WrongThread, 63)                 \
  X(TestFailed, 64)                  \
  X(UnsupportedSerialNumber, 65)     \
  X(Reserved66, 66)                  \
  X(Reserved67, 67)                  \
  X(Reserved68, 68)                  \
  X(Reserved69, 69)                  \
  X(Reserved70, 70)                  \
  X(MissingFont, 71)                 \
  X(Reserved72, 72)                  \
  X(Reserved73, 73)                  \
  X(Reserved74, 74)                  \
  X(Reserved75, 75)                  \
  X(Reserved76, 76)                  \
  X(ServerCommunicationError, 77)    \
  X(Reserved78, 78)                  \
  X(HostNotResolved, 79)             \
  X(IapInvalidCommand, 80)           \
  X(IapSourceNotWordAligned, 81)     \
  X(IapDestinationNotAligned, 82)    \
  X(IapSourceNotMapped, 83)          \
  X(IapDestinationNotMapped, 84)     \
  X(IapInvalidByteCount, 85)         \
  X(IapInvalidSector, 86)            \
  X(IapSectorNotBlank, 87)           \
  X(IapSectorNotPrepared, 88)        \
  X(IapCompareError, 89)             \
  X(IapFlashBusy, 90)                \
  X(IapInvalidParameter, 91)         \
  X(IapAddressNotWordAligned, 92)    \
  X(IapAddressNotMapped, 93)         \
  X(IapCommandLocked, 94)            \
  X(IapInvalidUnlockCode, 95)        \
  X(IapInvalidBaudRate, 96)          \
  X(IapInvalidStopBit, 97)           \
  X(IapCodeReadProtection, 98)       \
  X(Reserved99, 99)                  \
  X(InvalidLogin, 100)               \
  X(Reserved101, 101)                \
  X(Reserved102, 102)                \
  X(Reserved103, 103)                \
  X(Reserved104, 104)                \
  X(DeviceInternalError, 105)        \
  X(IsspXresInitFailed, 106)         \
  X(IsspVerifySidFailed, 107)        \
  X(IsspEraseTargetFailed, 108)      \
  X(IsspProgramTargetFailed, 109)    \
  X(IsspReadStatusFailed, 110)       \
  X(IsspVerifySetupFailed, 111)      \
  X(IsspReadByteLoopFailed, 112)     \
  X(IsspSecureTargetFailed, 113)     \
  X(IsspReadSecurityFailed, 114)     \
  X(IsspTargetChecksumFailed, 115)   \
  X(IsspCompareChecksumFailed, 116)  \
  X(IsspIncompleteTransfer, 117)     \
  X(IsspRestartCapsensFailed, 118)   \
  X(IsspIndexNotRecognized, 119)     \
  X(IsspRequestNotRecognized, 120)   \
  X(ProtocolOptionNotAvailable, 121) \
  X(CsaTimeTooLong, 122)             \
  X(FatDiskError, 123)               \
  X(FatInternalError, 124)           \
  X(FatNotReady, 125)                \
  X(FatNoFile, 126)                  \
  X(FatNoPath, 127)                  \
  X(FatInvalidName, 128)             \
  X(FatDenied, 129)                  \
  X(FatExist, 130)                   \
  X(FatInvalidObject, 131)           \
  X(FatWriteProtected, 132)          \
  X(FatInvalidDrive, 133)            \
  X(FatNotEnabled, 134)              \
  X(FatNoFilesystem, 135)            \
  X(FatMkfsAborted, 136)             \
  X(FatTimeout, 137)                 \
  X(FatLocked, 138)                  \
  X(FatNotEnoughCore, 139)           \
  X(FatTooManyOpenFiles, 140)        \
  X(FatInvalidParameter, 141)        \
  X(NoSdCard, 142)                   \
  X(DaliNoAnswer, 143)               \
  X(DaliAnswerTooEarly, 144)         \
  X(DaliBadAnswer, 145)              \
  X(DaliCommunicationError, 146)     \
  X(WrongPassword, 147)              \
  X(AccessPointNotFound, 148)        \
  X(NoSpaceLeft, 149)                \
  X(EspBaudRateFailed, 150)          \
  X(EspRestoreFailed, 151)           \
  X(RdmErrorReply, 152)              \
  X(WifiAdapterDefective, 153)       \
  X(InvalidNetworkAddress, 154)

// KVR_Error_<name> for every code.
enum : KVR_ErrorCode {
#define KVR_ERROR_CODE_ENUMERATOR(name, code) KVR_Error_##name = code,
  KVR_ERROR_CODES(KVR_ERROR_CODE_ENUMERATOR)
#undef KVR_ERROR_CODE_ENUMERATOR
};

// Number of codes with a fixed text (0 to 154).
constexpr int KVR_ErrorCodeCount = 155;
static_assert(KVR_Error_InvalidNetworkAddress == KVR_ErrorCodeCount - 1, "one name per code");

// A status that was never set: the all-ones 32-bit value some devices answer.
constexpr KVR_ErrorCode KVR_Error_NotSet = -1;

// Passed as the operating-system code to KVR_Object::KVR_LoadSystemError:
// take the calling thread's last operating-system error (errno) instead.
constexpr unsigned int KVR_LastSystemError = 4294967295u;
