// The functions of the DMX facet and its universes, the slot buffers and the
// small native containers (byte vectors, stream buffers, input streams) that
// other functions take as arguments.
#include <jni.h>

#include <atomic>
#include <cstdint>
#include <istream>
#include <new>
#include <utility>
#include <vector>

#include "KVR_JniHandles.h"
#include "KVR_JniHeld.h"
#include "com_tellumardine_kvr_declaration_NativeByteArray.h"
#include "com_tellumardine_kvr_declaration_NativeDmxIoInterface.h"
#include "com_tellumardine_kvr_declaration_NativeDmxSecurisedBuffer.h"
#include "com_tellumardine_kvr_declaration_NativeDmxUniverse.h"
#include "com_tellumardine_kvr_declaration_NativeIStream.h"
#include "com_tellumardine_kvr_declaration_NativeStreamBuffer.h"
#include "kavrone/dmx/KVR_DmxIoInterface.h"
#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/dmx/KVR_DmxTuning.h"
#include "kavrone/dmx/KVR_DmxUniverse.h"
#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/runtime/values/KVR_StreamBuffer.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Keeps the low 32 bits of a Java long, since the library counts in unsigned int. 4294967301 (2^32
// + 5) becomes 5 and -1 becomes 4294967295, so a negative or oversized argument arrives as some
// other unsigned number and is not rejected here.
unsigned int low32(jlong value) {
  return static_cast<unsigned int>(value & 0xFFFFFFFF);
}

jboolean toJava(bool value) {
  return value ? JNI_TRUE : JNI_FALSE;
}

// Records the failure through the library's error state and throws nothing into Java. Callers
// still have to return a neutral value of their own. The file and line stored are those of this
// helper, not of the function that ran out of memory.
void outOfMemory() {
  KVR_Object::setErrorD(KVR_Error_OutOfMemory, "", true, __FILE__, __LINE__);
}

void outOfBounds(const char* what) {
  KVR_Object::setErrorD(KVR_Error_OutOfBounds, what, true, __FILE__, __LINE__);
}

// A value Java owns, made with the arguments; 0 with error 11 when memory
// ran out (the buffer's storage may be large).
template <class Kind, class Value, class... Args>
jlong makeOwned(Args&&... args) {
  // Kind is the type the handle is entered under and Value the class that is really built. Later
  // lookups and the delete must name Kind, so a derived Value such as JniStreamBuffer is reached
  // through its base.
  try {
    // The arguments are forwarded, so a reference to an existing buffer or byte vector reaches the
    // copying constructor directly, without an extra copy on the way.
    return KVR_JniHandles::enterOwned<Kind>(new Value(std::forward<Args>(args)...));
  } catch (const std::bad_alloc&) {
    outOfMemory();
    return 0;
  }
}

// Takes the object out of the handle table first, then deletes it. A null result is harmless
// because delete ignores it. T must be the kind used in makeOwned, and for a derived object it
// needs a virtual destructor. Counted stream buffers must not come this way: they end through
// release().
template <class T>
void deleteOwned(jlong handle) {
  delete KVR_JniHandles::takeOwned<T>(handle);
}

// The byte array of a handle when it holds at least count bytes; otherwise
// null, with error 28 for a bad handle and 23 for a short array. Raw memory
// never crosses from Java: the copies go through byte arrays only.
Bytes* bytesFor(jlong handle, unsigned int count) {
  Bytes* bytes = KVR_JniHandles::get<Bytes>(handle);
  // Compares with size(), not capacity(): an array of 10 bytes passes for a count of 10 and fails
  // for 11. A count of 0 passes even for an empty array, whose data() may then be null.
  if (bytes && bytes->size() < count) {
    outOfBounds("the byte array is shorter than the count");
    return nullptr;
  }
  return bytes;
}

// The bytes a stream buffer reads: its own copy, taken when it is made, so
// that the byte array Java made it from may change or go. A base of the
// buffer so that the copy exists before the buffer's get area is set on it.
struct StreamBytes {
  explicit StreamBytes(const Bytes& bytes) : copy(bytes) {}
  Bytes copy;
};

// Shared by the Java handle and every input stream made over it: the last
// of them to go deletes it, so a stream never reads a freed buffer.
class JniStreamBuffer : private StreamBytes, public KVR_StreamBuffer {
 public:
  // Bases are built in the order they are declared, so copy is filled before its address and size
  // go to KVR_StreamBuffer. With the two bases swapped, the buffer would be given the address of a
  // vector that does not exist yet.
  explicit JniStreamBuffer(const Bytes& bytes) : StreamBytes(bytes), KVR_StreamBuffer(copy.data(), copy.size()) {}
  // Callers must hold, or be handed, a buffer whose count is still above zero; a count that has
  // reached zero cannot be revived.
  void retain() { ++m_references; }
  void release() {
    // The decrement and the test use one atomic result, so when two holders let go at the same
    // time just one of them sees 0 and deletes. Nothing may touch the object after this call, as
    // it may be gone.
    if (--m_references == 0) delete this;
  }

 private:
  // Private, so that code outside the class cannot delete a JniStreamBuffer directly or put one on
  // the stack; release() is the way out.
  ~JniStreamBuffer() override = default;
  // Starts at 1 for the Java handle. Example: made, 1; a stream opened over it, 2; the Java handle
  // deleted, 1; the stream deleted, 0, and the buffer goes.
  std::atomic<int> m_references{1};
};

// Keeps a stream buffer of the binding alive while it reads it; one the
// library owns lives as long as the library says.
class JniIStream : public std::istream {
 public:
  explicit JniIStream(KVR_StreamBuffer* buffer)
      : std::istream(buffer), m_shared(dynamic_cast<JniStreamBuffer*>(buffer)) {
    // The cast gives null for a buffer that is not a JniStreamBuffer. Such a buffer has no count
    // to raise, and the stream reads it without taking part in its lifetime.
    if (m_shared) m_shared->retain();
  }
  // Gives back the reference taken in the constructor. The buffer may be deleted here, before the
  // std::istream base is destroyed; that works because the istream destructor does not use its
  // stream buffer.
  ~JniIStream() override {
    if (m_shared) m_shared->release();
  }

 private:
  // Null when the buffer read is not one of the binding's own; otherwise this stream holds one
  // reference through it.
  JniStreamBuffer* m_shared;
};

}  // namespace

extern "C" {

// The DMX facet.

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxIoInterface_jgetUniversesCount(JNIEnv*, jclass,
                                                                                                      jlong handle) {
  KVR_JniHeld<KVR_DmxIoInterface> dmxIo(handle);
  // 0 is the answer both for a facet without universes and for a handle that gave no facet.
  return dmxIo ? static_cast<jlong>(dmxIo->getUniversesCount()) : 0;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxIoInterface_jgetDmxUniverse(JNIEnv*, jclass,
                                                                                                   jlong handle,
                                                                                                   jlong index) {
  // The index is cut to 32 bits and handed on unchecked, so its range is the facet's business. The
  // facet's own handle is passed along as the owner of the result.
  KVR_JniHeld<KVR_DmxIoInterface> dmxIo(handle);
  if (!dmxIo) return 0;
  // The facet owns its universes: their handles leave with it.
  return KVR_JniHandles::handleOf(dmxIo->getDmxUniverse(low32(index)), handle);
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxIoInterface_jsetDmxIoMode(JNIEnv*, jclass,
                                                                                                    jlong handle) {
  KVR_JniHeld<KVR_DmxIoInterface> dmxIo(handle);
  // False covers two cases, no facet behind the handle and a facet that refused the mode; the &&
  // keeps the second call from running in the first case.
  return toJava(dmxIo && dmxIo->setDmxIoMode());
}

// Universes.

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxUniverse_jsendDmx(JNIEnv*, jclass,
                                                                                            jlong handle,
                                                                                            jlong buffer) {
  KVR_JniHeld<KVR_DmxUniverse> universe(handle);
  if (!universe) return JNI_FALSE;
  // The frame is looked up after the universe is known to be there, so a call with two bad handles
  // stops at the universe.
  KVR_DmxSecuredBuffer* frame = KVR_JniHandles::get<KVR_DmxSecuredBuffer>(buffer);
  // The cast makes the compiler look for sendDmx in the KVR_DmxOut base rather than in the
  // universe class. A missing frame gives false and nothing is sent.
  return toJava(frame && static_cast<KVR_DmxOut*>(&*universe)->sendDmx(*frame));
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxUniverse_jreceiveDmx(JNIEnv*, jclass,
                                                                                               jlong handle,
                                                                                               jlong buffer) {
  KVR_JniHeld<KVR_DmxUniverse> universe(handle);
  if (!universe) return JNI_FALSE;
  KVR_DmxSecuredBuffer* frame = KVR_JniHandles::get<KVR_DmxSecuredBuffer>(buffer);
  // The guard turns a failed allocation while receiving into a recorded error and false. A C++
  // exception must not leave a native method, since the Java side cannot catch it.
  try {
    // Same pattern as sending, but through the KVR_DmxInEvent base; the frame is passed by
    // reference, as the place for what is received.
    return toJava(frame && static_cast<KVR_DmxInEvent*>(&*universe)->receiveDmx(*frame));
  } catch (const std::bad_alloc&) {
    outOfMemory();
    return JNI_FALSE;
  }
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxUniverse_jgetChannelCount(JNIEnv*, jclass,
                                                                                                 jlong handle) {
  KVR_JniHeld<KVR_DmxUniverse> universe(handle);
  return universe ? static_cast<jlong>(universe->getChannelsCount()) : 0;
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxUniverse_jgetIoMode(JNIEnv*, jclass,
                                                                                          jlong handle) {
  KVR_JniHeld<KVR_DmxUniverse> universe(handle);
  // Without a universe the answer is IoMode_NotSet rather than a bare 0, so Java gets a value from
  // the library's own set of modes.
  return universe ? universe->getIoMode() : KVR_DmxUniverse::IoMode_NotSet;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxUniverse_jsetIoMode(JNIEnv*, jclass,
                                                                                              jlong handle, jint mode) {
  KVR_JniHeld<KVR_DmxUniverse> universe(handle);
  // The mode number goes through as Java gave it; whether it is acceptable is for the universe to
  // say, and its refusal comes back as false.
  return toJava(universe && universe->setIoMode(mode));
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxUniverse_jisIoModeSupported(JNIEnv*, jclass,
                                                                                                      jlong handle,
                                                                                                      jint mode) {
  KVR_JniHeld<KVR_DmxUniverse> universe(handle);
  return toJava(universe && universe->isIoModeSupported(mode));
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxUniverse_jisSuportDmxTuning(JNIEnv*, jclass,
                                                                                                      jlong handle) {
  KVR_JniHeld<KVR_DmxUniverse> universe(handle);
  return toJava(universe && universe->isDmxTuningSupported());
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxUniverse_jgetTuning(JNIEnv*, jclass,
                                                                                           jlong handle) {
  // The universe's handle is passed as the owner of the timing set. Java therefore gets a borrowed
  // handle here, not one made through makeOwned.
  KVR_JniHeld<KVR_DmxUniverse> universe(handle);
  if (!universe) return 0;
  // The timing set belongs to the universe and leaves with it.
  return KVR_JniHandles::handleOf(universe->getTuning(), handle);
}

// Slot buffers.

JNIEXPORT jlong JNICALL
Java_com_tellumardine_kvr_declaration_NativeDmxSecurisedBuffer_jDmxSecurisedBuffer1(JNIEnv*, jclass, jlong size) {
  // The size is cut to 32 bits before the buffer is built: 4294967296 asks for 0 slots and -1 for
  // 4294967295. A size that memory cannot hold ends in makeOwned's catch and gives 0.
  return makeOwned<KVR_DmxSecuredBuffer, KVR_DmxSecuredBuffer>(low32(size));
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxSecurisedBuffer_jDmxSecurisedBuffer2(JNIEnv*,
                                                                                                            jclass) {
  // 512 is the number of data slots in a full DMX512 universe. The u suffix makes the argument an
  // unsigned int, the same type the sized constructor call above passes.
  return makeOwned<KVR_DmxSecuredBuffer, KVR_DmxSecuredBuffer>(512u);
}

JNIEXPORT jlong JNICALL
Java_com_tellumardine_kvr_declaration_NativeDmxSecurisedBuffer_jDmxSecurisedBuffer3(JNIEnv*, jclass, jlong other) {
  // A zero handle ends here quietly, before the lookup has a chance to record an error for it.
  // Other handles go through the lookup.
  if (other == 0) return 0;
  KVR_DmxSecuredBuffer* source = KVR_JniHandles::get<KVR_DmxSecuredBuffer>(other);
  if (!source) return 0;
  // Makes a second Java-owned object from the source. It has its own handle and must be deleted
  // separately.
  return makeOwned<KVR_DmxSecuredBuffer, KVR_DmxSecuredBuffer>(*source);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxSecurisedBuffer_jDeleteDmxSecurisedBuffer(
    JNIEnv*, jclass, jlong handle) {
  deleteOwned<KVR_DmxSecuredBuffer>(handle);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxSecurisedBuffer_jgetSize(JNIEnv*, jclass,
                                                                                                jlong handle) {
  KVR_DmxSecuredBuffer* buffer = KVR_JniHandles::get<KVR_DmxSecuredBuffer>(handle);
  return buffer ? static_cast<jlong>(buffer->getSize()) : 0;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxSecurisedBuffer_jsetSize(JNIEnv*, jclass,
                                                                                               jlong handle,
                                                                                               jlong size) {
  KVR_DmxSecuredBuffer* buffer = KVR_JniHandles::get<KVR_DmxSecuredBuffer>(handle);
  if (!buffer) return;
  // Growing the buffer may need memory, and a failure must stay on this side of the JNI boundary.
  // Java gets no return value and learns of it from the error state.
  try {
    buffer->setSize(low32(size));
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxSecurisedBuffer_jgetValue(JNIEnv*, jclass,
                                                                                                 jlong handle,
                                                                                                 jlong index) {
  KVR_DmxSecuredBuffer* buffer = KVR_JniHandles::get<KVR_DmxSecuredBuffer>(handle);
  // 0 can be a real slot value or mean that there was no buffer, so the result alone does not tell
  // them apart.
  return buffer ? static_cast<jlong>(buffer->getValue(low32(index))) : 0;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxSecurisedBuffer_jsetValue(JNIEnv*, jclass,
                                                                                                jlong handle,
                                                                                                jlong index,
                                                                                                jlong value) {
  KVR_DmxSecuredBuffer* buffer = KVR_JniHandles::get<KVR_DmxSecuredBuffer>(handle);
  // Index and value are both cut to 32 bits, nothing more: a value of -1 is passed on as
  // 4294967295. Limits on either are left to setValue.
  if (buffer) buffer->setValue(low32(index), low32(value));
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxSecurisedBuffer_jcopyBuffer(JNIEnv* env, jclass,
                                                                                                  jlong handle,
                                                                                                  jintArray values) {
  KVR_DmxSecuredBuffer* buffer = KVR_JniHandles::get<KVR_DmxSecuredBuffer>(handle);
  if (!buffer) return;
  // Tested before any JNI array call, because GetArrayLength must not be given a null array.
  if (!values) {
    KVR_Object::setErrorD(KVR_Error_InvalidArgument, "no values", true, __FILE__, __LINE__);
    return;
  }
  jsize length = env->GetArrayLength(values);
  jint* elements = env->GetIntArrayElements(values, nullptr);
  if (!elements) {
    // A failed GetIntArrayElements may leave a Java OutOfMemoryError pending. It is cleared so
    // that this failure is reported like the others, through the error state, and not as an
    // exception in the caller.
    env->ExceptionClear();
    outOfMemory();
    return;
  }
  // Element i goes to slot i, starting at 0, and the buffer is not resized to fit: an array of 3
  // touches slots 0 to 2 at most. Negative elements turn into large unsigned values. An empty
  // array skips the loop but still reaches the release below.
  for (jsize i = 0; i < length; ++i)
    buffer->setValue(static_cast<unsigned int>(i), static_cast<unsigned int>(elements[i]));
  // Nothing was written to the Java array: no copy back.
  env->ReleaseIntArrayElements(values, elements, JNI_ABORT);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxSecurisedBuffer_jcopyFrom1(JNIEnv*, jclass,
                                                                                                 jlong handle,
                                                                                                 jlong data,
                                                                                                 jlong size) {
  KVR_DmxSecuredBuffer* buffer = KVR_JniHandles::get<KVR_DmxSecuredBuffer>(handle);
  if (!buffer) return;
  // The check and the copy cut size in the same way, so they agree on the count: 4294967304 means
  // 8 bytes in both.
  if (Bytes* bytes = bytesFor(data, low32(size))) buffer->copyFrom(bytes->data(), low32(size));
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxSecurisedBuffer_jcopyFrom2(
    JNIEnv*, jclass, jlong handle, jlong offset, jlong data, jlong size) {
  KVR_DmxSecuredBuffer* buffer = KVR_JniHandles::get<KVR_DmxSecuredBuffer>(handle);
  if (!buffer) return;
  // The offset belongs to the slot buffer, not to the byte array, which is read from its first
  // byte. With offset 100 and size 12 the array needs 12 bytes, not 112. Only the array's length
  // is checked here.
  if (Bytes* bytes = bytesFor(data, low32(size))) buffer->copyFrom(low32(offset), bytes->data(), low32(size));
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxSecurisedBuffer_jcopyFrom3(JNIEnv*, jclass,
                                                                                                 jlong handle,
                                                                                                 jlong other) {
  KVR_DmxSecuredBuffer* buffer = KVR_JniHandles::get<KVR_DmxSecuredBuffer>(handle);
  if (!buffer) return;
  // Both handles must resolve before anything is copied; if the source is missing, the target
  // stays as it was.
  if (KVR_DmxSecuredBuffer* source = KVR_JniHandles::get<KVR_DmxSecuredBuffer>(other)) buffer->copyFrom(*source);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxSecurisedBuffer_jcopyTo1(JNIEnv*, jclass,
                                                                                               jlong handle, jlong data,
                                                                                               jlong size) {
  KVR_DmxSecuredBuffer* buffer = KVR_JniHandles::get<KVR_DmxSecuredBuffer>(handle);
  if (!buffer) return;
  // The array is the target here and is not grown. It must already have size elements, so
  // reserving room is not enough: after jreserve(512) on an empty array its size is still 0 and a
  // copy of 512 is refused.
  if (Bytes* bytes = bytesFor(data, low32(size))) buffer->copyTo(bytes->data(), low32(size));
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxSecurisedBuffer_jcopyTo2(JNIEnv*, jclass,
                                                                                               jlong handle,
                                                                                               jlong offset, jlong data,
                                                                                               jlong size) {
  KVR_DmxSecuredBuffer* buffer = KVR_JniHandles::get<KVR_DmxSecuredBuffer>(handle);
  if (!buffer) return;
  // As with the offset form of copying in, offset counts slots in the buffer, while the bytes are
  // written from the start of the array.
  if (Bytes* bytes = bytesFor(data, low32(size))) buffer->copyTo(low32(offset), bytes->data(), low32(size));
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxSecurisedBuffer_jisEqual(JNIEnv*, jclass,
                                                                                                   jlong handle,
                                                                                                   jlong other,
                                                                                                   jint mask) {
  KVR_DmxSecuredBuffer* buffer = KVR_JniHandles::get<KVR_DmxSecuredBuffer>(handle);
  if (!buffer) return JNI_FALSE;
  KVR_DmxSecuredBuffer* counterpart = KVR_JniHandles::get<KVR_DmxSecuredBuffer>(other);
  // Only the low eight bits of the mask count: -1 becomes 255 and 256 becomes 0. A missing
  // counterpart compares as not equal.
  return toJava(counterpart && buffer->isEqual(*counterpart, static_cast<unsigned char>(mask & 0xFF)));
}

// Byte arrays: worked on directly.

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeByteArray_jByteArray(JNIEnv*, jclass) {
  return makeOwned<Bytes, Bytes>();
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeByteArray_jdeleteByteArray(JNIEnv*, jclass,
                                                                                              jlong handle) {
  deleteOwned<Bytes>(handle);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeByteArray_jadd(JNIEnv*, jclass, jlong handle,
                                                                                  jshort value) {
  Bytes* bytes = KVR_JniHandles::get<Bytes>(handle);
  if (!bytes) return;
  try {
    // Keeps the low byte of the short, so Java can pass 0 to 255 without a sign: 200 stays 200, -1
    // becomes 255 and 300 becomes 44. If the vector cannot grow, push_back leaves the contents as
    // they were.
    bytes->push_back(static_cast<unsigned char>(value & 0xFF));
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeByteArray_jget(JNIEnv*, jclass, jlong handle,
                                                                                  jint index) {
  Bytes* bytes = KVR_JniHandles::get<Bytes>(handle);
  if (!bytes) return 0;
  // The sign is tested before the conversion to size_t, which would turn a negative index into a
  // huge one. With three bytes the valid indexes are 0 to 2.
  if (index < 0 || static_cast<size_t>(index) >= bytes->size()) {
    outOfBounds("index at or beyond the size");
    return 0;
  }
  // The unsigned byte widens to an int from 0 to 255, so Java never sees a negative value here. A
  // returned 0 may also be the failure value; the error state tells the difference.
  return (*bytes)[static_cast<size_t>(index)];
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeByteArray_jset(JNIEnv*, jclass, jlong handle,
                                                                                  jint index, jbyte value) {
  Bytes* bytes = KVR_JniHandles::get<Bytes>(handle);
  if (!bytes) return;
  // Replaces an existing byte and never extends the array; new ones come from jadd. The Java byte
  // is stored by its bit pattern, so -56 written here reads back as 200 through jget.
  if (index < 0 || static_cast<size_t>(index) >= bytes->size()) {
    outOfBounds("index at or beyond the size");
    return;
  }
  (*bytes)[static_cast<size_t>(index)] = static_cast<unsigned char>(value);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeByteArray_jsize(JNIEnv*, jclass, jlong handle) {
  Bytes* bytes = KVR_JniHandles::get<Bytes>(handle);
  return bytes ? static_cast<jlong>(bytes->size()) : 0;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeByteArray_jcapacity(JNIEnv*, jclass, jlong handle) {
  Bytes* bytes = KVR_JniHandles::get<Bytes>(handle);
  // The room already allocated, which may be more than the size. Indexes and copy counts are
  // checked against the size, not against this.
  return bytes ? static_cast<jlong>(bytes->capacity()) : 0;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeByteArray_jisEmpty(JNIEnv*, jclass,
                                                                                          jlong handle) {
  Bytes* bytes = KVR_JniHandles::get<Bytes>(handle);
  // A bad handle gives false, the same as an array with contents, so false does not prove that
  // there is a byte to read.
  return toJava(bytes && bytes->empty());
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeByteArray_jclear(JNIEnv*, jclass, jlong handle) {
  // Sets the size to 0 but keeps the allocated room, so refilling to the same length needs no new
  // allocation.
  if (Bytes* bytes = KVR_JniHandles::get<Bytes>(handle)) bytes->clear();
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeByteArray_jreserve(JNIEnv*, jclass, jlong handle,
                                                                                      jlong count) {
  Bytes* bytes = KVR_JniHandles::get<Bytes>(handle);
  if (!bytes) return;
  try {
    // Changes the capacity, not the size, and a count at or below the present capacity does
    // nothing. The cut to 32 bits makes a negative count a very large request: -1 asks for
    // 4294967295 bytes.
    bytes->reserve(low32(count));
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }
}

// Stream buffers and input streams.

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeStreamBuffer_jStreamBuffer(JNIEnv*, jclass,
                                                                                               jlong bytes) {
  Bytes* source = KVR_JniHandles::get<Bytes>(bytes);
  if (!source) return 0;
  // Entered as KVR_StreamBuffer, the kind that jIStream and the delete below look up. The byte
  // array stays Java's own and has to be deleted separately.
  return makeOwned<KVR_StreamBuffer, JniStreamBuffer>(*source);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeStreamBuffer_jdeleteStreamBuffer(JNIEnv*, jclass,
                                                                                                    jlong handle) {
  // Only the binding makes Java-owned stream buffers, always of this class.
  KVR_StreamBuffer* buffer = KVR_JniHandles::takeOwned<KVR_StreamBuffer>(handle);
  // Drops just the Java handle's reference, so streams still open over the buffer can go on
  // reading. The cast of a null pointer gives null, which makes a failed take a no-op.
  if (auto* shared = dynamic_cast<JniStreamBuffer*>(buffer)) shared->release();
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeIStream_jIStream(JNIEnv*, jclass, jlong buffer) {
  KVR_StreamBuffer* source = KVR_JniHandles::get<KVR_StreamBuffer>(buffer);
  if (!source) return 0;
  // Entered as std::istream, so other functions can take it without knowing JniIStream. The read
  // position is kept in the buffer, not in the stream: two streams made over one buffer advance
  // each other.
  return makeOwned<std::istream, JniIStream>(source);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_declaration_NativeIStream_jdeleteIStream(JNIEnv*, jclass,
                                                                                          jlong handle) {
  // Deleting through std::istream is enough, because its destructor is virtual: the JniIStream
  // destructor runs and releases the buffer, which goes too if its own handle was deleted earlier
  // and no other stream holds it.
  deleteOwned<std::istream>(handle);
}

}  // extern "C"
