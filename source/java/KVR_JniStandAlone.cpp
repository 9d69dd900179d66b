// The functions of the computed stand-alone facet: its limits, the writing
// and reading of shows and project files, erasing and the stand-alone mode.
#include <jni.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <string>
#include <vector>

#include "KVR_JniConvert.h"
#include "KVR_JniHandles.h"
#include "KVR_JniHeld.h"
#include "KVR_JniShows.h"
#include "com_tellumardine_kvr_declaration_NativeDmxComputedStandAloneInterface.h"
#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_DmxComputedStandAloneInterface.h"
#include "kavrone/shows/KVR_SceneIndex.h"

namespace {

using Facet = KVR_DmxComputedStandAloneInterface;

// The facet of a call; its device is held for the call (see KVR_JniHeld).
using HeldFacet = KVR_JniHeld<Facet>;

// JNI's own constants are returned, so Java sees exactly 0 or 1.
jboolean result(bool value) {
  return value ? JNI_TRUE : JNI_FALSE;
}

// The facet and the show of a call that takes both; false (error 28) when
// either handle is not live, the show's 0 included, so nothing is called.
bool facetAndShow(const HeldFacet& facet, jlong showHandle, KVR_CsaShow*& show) {
  // The facet is tested first, so with two stale handles the call stops there and the show's
  // handle is not looked up.
  if (!facet) return false;
  // show is written even when the lookup fails, so a caller that gets false may hold a null here
  // and must not use it.
  show = KVR_JniHandles::get<KVR_CsaShow>(showHandle);
  return show != nullptr;
}

// A show is read only into an empty one: the scenes read would replace held
// ones without freeing them, and their handles would go stale.
bool isEmptyShow(const KVR_CsaShow& show) {
  // Leaving before setErrorD keeps the last error untouched when the show is accepted.
  if (show.getSceneCount() == 0) return true;
  KVR_Object::setErrorD(KVR_Error_UsageError, "a show is read only into a show without scenes", true, __FILE__,
                        __LINE__);
  return false;
}

// The show directory every default form writes to and reads from.
std::string defaultDirectory() {
  // A null directory becomes an empty string, because building a std::string from a null pointer
  // is undefined.
  const char* directory = Facet::DefaultProjectDirectory();
  return directory ? std::string(directory) : std::string();
}

// Loads a project file's bytes (the show's XML document) into the show. The
// bytes come from the device, so the document may name no DTD and is parsed
// without network access or entity expansion.
bool loadProjectFile(const std::vector<unsigned char>& content, KVR_CsaShow& show) {
  // libxml takes the length as an int, so a size above INT_MAX (2147483647 where int has 32 bits)
  // would not survive the cast below. It is refused before any parsing.
  if (content.size() > static_cast<size_t>(INT_MAX)) {
    KVR_Object::setErrorD(KVR_Error_ShowLoadFailed, "project file too large", true, __FILE__, __LINE__);
    return false;
  }
  // NONET forbids network fetches, and NOERROR and NOWARNING keep libxml from printing its own
  // messages, since the failure is reported through setErrorD instead. XML_PARSE_NOENT is left out
  // on purpose of the rule above: with it libxml would replace entity references by their content.
  // The two nulls mean no base address and an encoding taken from the document itself.
  xmlDoc* document = xmlReadMemory(reinterpret_cast<const char*>(content.data()), static_cast<int>(content.size()),
                                   nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // A failed parse and a document without a root element both end up as a null root, so the next
  // test covers the two together.
  xmlNode* root = document ? xmlDocGetRootElement(document) : nullptr;
  // The order matters: a null root stops the test before document or root->name is used. A
  // non-null internal subset means the text carries a DOCTYPE, which is refused even when the root
  // is right. The name must match exactly, so a root named "Show" is refused.
  if (!root || xmlGetIntSubset(document) || xmlStrcmp(root->name, reinterpret_cast<const xmlChar*>("show")) != 0) {
    // The document can be non-null here, for instance with a DOCTYPE or another root name, and
    // then its tree has to be freed on this path too.
    if (document) xmlFreeDoc(document);
    KVR_Object::setErrorD(KVR_Error_ShowLoadFailed, "project file is not a show document", true, __FILE__, __LINE__);
    return false;
  }
  // The handles are retired only once the document is accepted, so a refused file leaves them
  // live. It must still come before fromXmlNode, which may resize the vector they point into.
  KVR_JniRetireChannelSettings(&show);
  // root is part of the document's tree, so the outcome is kept in a variable and the tree is
  // freed only after the show has been filled.
  bool loaded = show.fromXmlNode(root);
  xmlFreeDoc(document);
  return loaded;
}

// Shared body of both jreadProjectFile forms. A non-null directory is used as it is and
// directoryText is then ignored; with a null one the folder comes from the Java string. Handles,
// strings and the emptiness of the show are all checked before the facet reads anything, so a
// refused call costs no transfer.
bool readProjectFile(JNIEnv* env, jlong facetHandle, jstring file, jlong showHandle, const std::string* directory,
                     jstring directoryText) {
  HeldFacet facet(facetHandle);
  if (!facet) return false;
  std::string fileName;
  if (!KVR_JniGetString(env, file, fileName)) return false;
  KVR_CsaShow* show = KVR_JniHandles::get<KVR_CsaShow>(showHandle);
  if (!show) return false;
  std::string folder;
  // The pointer decides, not the text: an empty default directory is still passed on as the
  // folder.
  if (directory) {
    folder = *directory;
  } else if (!KVR_JniGetString(env, directoryText, folder)) {
    return false;
  }
  if (!isEmptyShow(*show)) return false;
  std::vector<unsigned char> content;
  // The bytes go into a local buffer first, so a failed read returns before the show or its
  // handles are touched.
  if (!facet->readProjectFile(fileName, content, folder)) return false;
  return loadProjectFile(content, *show);
}

// Shared body of the two forms that take a stream, with the same choice between directory and
// directoryText as in readProjectFile. Each argument is resolved before the facet is called, so a
// stale handle or an unreadable string stops the call with nothing written.
bool writeWithStream(JNIEnv* env, jlong facetHandle, jlong showHandle, jstring file, jlong streamHandle,
                     const std::string* directory, jstring directoryText) {
  HeldFacet facet(facetHandle);
  KVR_CsaShow* show = nullptr;
  if (!facetAndShow(facet, showHandle, show)) return false;
  std::string fileName;
  if (!KVR_JniGetString(env, file, fileName)) return false;
  // The stream is borrowed through its handle and is not freed here.
  std::istream* stream = KVR_JniStreamOf(streamHandle);
  if (!stream) return false;
  std::string folder;
  if (directory) {
    folder = *directory;
  } else if (!KVR_JniGetString(env, directoryText, folder)) {
    return false;
  }
  return facet->writeShowAndProjectFile(*show, fileName, *stream, folder);
}

// Shared body of jwriteShow1 and jwriteShow2, so a change here alters both Java forms.
bool writeShow(jlong facetHandle, jlong showHandle) {
  HeldFacet facet(facetHandle);
  KVR_CsaShow* show = nullptr;
  // The && keeps the show from being dereferenced unless both handles were live. The final true is
  // the erase flag.
  return facetAndShow(facet, showHandle, show) && facet->writeShow(*show, defaultDirectory(), true);
}

}  // namespace

extern "C" {

// Needs no facet, as the directory is a static property of the class. An absent directory reaches
// Java as null here, while defaultDirectory() turns it into an empty string for the calls that
// need one.
JNIEXPORT jstring JNICALL
Java_com_tellumardine_kvr_declaration_NativeDmxComputedStandAloneInterface_jgetDefaultProjectDirectory(JNIEnv* env,
                                                                                                       jclass) {
  const char* directory = Facet::DefaultProjectDirectory();
  return directory ? KVR_JniNewString(env, std::string(directory)) : nullptr;
}

// A handle that is not live gives 0, as it does in the limit getters that follow.
JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxComputedStandAloneInterface_jgetStandAloneType(
    JNIEnv*, jclass, jlong handle) {
  HeldFacet facet(handle);
  return facet ? static_cast<jint>(facet->getStandAloneType()) : 0;
}

// Counts go to Java as a 64-bit long because Java has no unsigned int: a 32-bit count above
// 2147483647 would turn negative in a jint.
JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxComputedStandAloneInterface_jgetMaxSceneCount(
    JNIEnv*, jclass, jlong handle) {
  HeldFacet facet(handle);
  return facet ? static_cast<jlong>(facet->getMaxSceneCount()) : 0;
}

JNIEXPORT jlong JNICALL
Java_com_tellumardine_kvr_declaration_NativeDmxComputedStandAloneInterface_jgetMaxTimeTriggerCount(JNIEnv*, jclass,
                                                                                                   jlong handle) {
  HeldFacet facet(handle);
  return facet ? static_cast<jlong>(facet->getMaxTimeTriggerCount()) : 0;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxComputedStandAloneInterface_jgetMaxChannelCount(
    JNIEnv*, jclass, jlong handle) {
  HeldFacet facet(handle);
  return facet ? static_cast<jlong>(facet->getMaxChannelCount()) : 0;
}

JNIEXPORT jlong JNICALL
Java_com_tellumardine_kvr_declaration_NativeDmxComputedStandAloneInterface_jgetMaxPortTriggerCount(JNIEnv*, jclass,
                                                                                                   jlong handle) {
  HeldFacet facet(handle);
  return facet ? static_cast<jlong>(facet->getMaxPortTriggerCount()) : 0;
}

// The whole 64-bit size: show memories above 4 GiB are not cut short.
JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxComputedStandAloneInterface_jgetMaxShowSize(
    JNIEnv*, jclass, jlong handle) {
  HeldFacet facet(handle);
  return facet ? static_cast<jlong>(facet->getMaxShowSize()) : 0;
}

// The new index is entered as owned by Java, so Java is the one to delete it; with a facet that is
// not live nothing is created and the handle is 0.
JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxComputedStandAloneInterface_jcreateSceneIndex(
    JNIEnv*, jclass, jlong handle) {
  HeldFacet facet(handle);
  return facet ? KVR_JniHandles::enterOwned(facet->createSceneIndex()) : 0;
}

// JNI_FALSE has two meanings here: a handle was not live, or the facet turned the show down.
JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxComputedStandAloneInterface_jcheckShow(
    JNIEnv*, jclass, jlong handle, jlong showHandle) {
  HeldFacet facet(handle);
  KVR_CsaShow* show = nullptr;
  return result(facetAndShow(facet, showHandle, show) && facet->checkShow(*show));
}

// The library writes a show only with a directory and the erase flag: the
// one-argument form is the default directory, the previous show erased, as
// the second form.
JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxComputedStandAloneInterface_jwriteShow1(
    JNIEnv*, jclass, jlong handle, jlong showHandle) {
  return result(writeShow(handle, showHandle));
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxComputedStandAloneInterface_jwriteShow2(
    JNIEnv*, jclass, jlong handle, jlong showHandle) {
  return result(writeShow(handle, showHandle));
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxComputedStandAloneInterface_jreadShow(
    JNIEnv*, jclass, jlong handle, jlong showHandle) {
  HeldFacet facet(handle);
  KVR_CsaShow* show = nullptr;
  // isEmptyShow dereferences the show, so it may run only after facetAndShow has found it. Both
  // tests come before the settings handles are retired, so a refused call leaves those handles
  // usable.
  if (!facetAndShow(facet, showHandle, show) || !isEmptyShow(*show)) return JNI_FALSE;
  // Reading may resize the show's channel settings.
  KVR_JniRetireChannelSettings(show);
  return result(facet->readShow(*show));
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxComputedStandAloneInterface_jreadProjectFile1(
    JNIEnv* env, jclass, jlong handle, jstring file, jlong showHandle, jstring directory) {
  // The null directory pointer makes the helper take the folder from the Java string.
  return result(readProjectFile(env, handle, file, showHandle, nullptr, directory));
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_declaration_NativeDmxComputedStandAloneInterface_jreadProjectFile2(
    JNIEnv* env, jclass, jlong handle, jstring file, jlong showHandle) {
  // The string lives on this frame until the helper returns, which is as long as its address is
  // used.
  std::string directory = defaultDirectory();
  return result(readProjectFile(env, handle, file, showHandle, &directory, nullptr));
}

JNIEXPORT jboolean JNICALL
Java_com_tellumardine_kvr_declaration_NativeDmxComputedStandAloneInterface_jwriteShowAndProjectFile1(
    JNIEnv* env, jclass, jlong handle, jlong showHandle, jstring file, jlong stream, jstring directory) {
  return result(writeWithStream(env, handle, showHandle, file, stream, nullptr, directory));
}

JNIEXPORT jboolean JNICALL
Java_com_tellumardine_kvr_declaration_NativeDmxComputedStandAloneInterface_jwriteShowAndProjectFile2(
    JNIEnv* env, jclass, jlong handle, jlong showHandle, jstring file, jlong stream) {
  std::string directory = defaultDirectory();
  return result(writeWithStream(env, handle, showHandle, file, stream, &directory, nullptr));
}

// The form whose project file comes from a byte vector behind a handle instead of a stream. It
// always uses the default directory, and it resolves every argument before the facet is called.
JNIEXPORT jboolean JNICALL
Java_com_tellumardine_kvr_declaration_NativeDmxComputedStandAloneInterface_jwriteShowAndProjectFile3(
    JNIEnv* env, jclass, jlong handle, jlong showHandle, jstring file, jlong bytesHandle) {
  HeldFacet facet(handle);
  KVR_CsaShow* show = nullptr;
  if (!facetAndShow(facet, showHandle, show)) return JNI_FALSE;
  std::string fileName;
  if (!KVR_JniGetString(env, file, fileName)) return JNI_FALSE;
  // The vector is looked up, not taken with takeOwned, so its handle stays with Java after the
  // write.
  auto* bytes = KVR_JniHandles::get<std::vector<unsigned char>>(bytesHandle);
  if (!bytes) return JNI_FALSE;
  return result(facet->writeShowAndProjectFile(*show, fileName, *bytes, defaultDirectory()));
}

JNIEXPORT jboolean JNICALL
Java_com_tellumardine_kvr_declaration_NativeDmxComputedStandAloneInterface_jeraseShow(JNIEnv*, jclass, jlong handle) {
  HeldFacet facet(handle);
  // The && keeps eraseShow from being called through a facet that is not live; the two mode calls
  // below rely on the same order.
  return result(facet && facet->eraseShow());
}

JNIEXPORT jboolean JNICALL
Java_com_tellumardine_kvr_declaration_NativeDmxComputedStandAloneInterface_jenterStandAloneMode(JNIEnv*, jclass,
                                                                                                jlong handle) {
  HeldFacet facet(handle);
  return result(facet && facet->enterStandAloneMode());
}

JNIEXPORT jboolean JNICALL
Java_com_tellumardine_kvr_declaration_NativeDmxComputedStandAloneInterface_jleaveStandAloneMode(JNIEnv*, jclass,
                                                                                                jlong handle) {
  HeldFacet facet(handle);
  return result(facet && facet->leaveStandAloneMode());
}

// Only a facet Java owns is deleted; a device's own facet is the device's
// to delete (error 24, nothing done).
JNIEXPORT void JNICALL
Java_com_tellumardine_kvr_declaration_NativeDmxComputedStandAloneInterface_jdeleteDmxComputedStandAloneInterface(
    JNIEnv*, jclass, jlong handle) {
  // Handle 0 returns before any lookup, so deleting nothing is no error. The HeldFacet is a
  // temporary that ends with this condition, so this call's own hold is gone before the facet is
  // taken and deleted.
  if (handle == 0 || !HeldFacet(handle)) return;
  Facet* facet = KVR_JniHandles::takeOwned<Facet>(handle);
  // The handle was found live just above, so a null here is reported as a facet Java does not own.
  if (!facet) {
    KVR_Object::setErrorD(KVR_Error_UsageError, "the facet belongs to its device", true, __FILE__, __LINE__);
    return;
  }
  delete facet;
}

}  // extern "C"
