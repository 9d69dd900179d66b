/*
 * Holds a computed scene as a list of steps, finds the step and channel value for a given time,
 * and converts the scene to and from XML. Playing treats the steps as an endless loop and looks
 * times up in a cached table of start ticks, which is why the methods that change the list call
 * pStepsChanged. The scene owns its steps by raw pointer and its destructor is defaulted, so
 * deleteAndCleanContents has to be called to free them.
 */
#include "kavrone/shows/KVR_CsaScene.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <sstream>

#include "kavrone/runtime/values/KVR_StringTools.h"
#include "shows/KVR_CsaStepTiming.h"
#include "shows/KVR_ShowXml.h"

namespace {

// URL-safe base64 with optional "=" padding, as the writer makes it.
bool isBase64UrlText(const std::string& text) {
  // At most two padding signs are taken off the end; a third one stays in the text and fails the
  // character test.
  size_t end = text.size();
  while (end > 0 && text.size() - end < 2 && text[end - 1] == '=') --end;
  // Four characters carry three bytes, and one left over carries too few bits for a byte. "abc="
  // leaves 3 characters and passes, "abcde" leaves 5 and is refused; an empty text passes.
  if (end % 4 == 1) return false;
  return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// Every byte of the stream from its start; the stream is left at its start.
std::vector<uint8_t> pictureBytes(std::istream& picture) {
  // An earlier read may have left the end-of-file or fail state set, and seekg does nothing on a
  // failed stream, so the state is cleared first. Reading to the end sets it again, hence the
  // second clear below.
  picture.clear();
  picture.seekg(0, std::ios::beg);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(picture)), std::istreambuf_iterator<char>());
  picture.clear();
  picture.seekg(0, std::ios::beg);
  return bytes;
}

void deleteSteps(std::vector<KVR_CsaStep*>& steps) {
  for (KVR_CsaStep* step : steps) delete step;
  steps.clear();
}

}  // namespace

KVR_CsaScene::KVR_CsaScene(const KVR_Show* show) : KVR_Object("KVR_CsaScene"), KVR_Scene(show) {}

KVR_CsaScene::~KVR_CsaScene() = default;

// Returns a scene of one step that the caller owns, or null when memory runs out.
KVR_CsaScene* KVR_CsaScene::buildBlackoutScene(const KVR_Show* show) {
  KVR_CsaScene* scene = new (std::nothrow) KVR_CsaScene(show);
  KVR_CsaStep* step = scene ? new (std::nothrow) KVR_CsaStep(show) : nullptr;
  // The step is tried only when the scene exists, so this one test covers both allocations;
  // deleting a null scene has no effect.
  if (!step) {
    delete scene;
    KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
    return nullptr;
  }
  scene->setFadeTransition(true);
  step->setFadeTime(1000);
  step->setWaitTime(2000);
  scene->addStep(step);
  return scene;
}

void KVR_CsaScene::deleteAndCleanContents() {
  deleteSteps(m_steps);
  pStepsChanged();
  KVR_Scene::deleteAndCleanContents();
}

unsigned KVR_CsaScene::getDurationCycle() const {
  unsigned duration = 0;
  for (const KVR_CsaStep* step : m_steps) duration += step->getDuration();
  return duration;
}

// With a loop count the first step's fade is taken off once: a cycle of 100 ticks, 3 loops and a
// first fade of 10 give 290. A loop count of 0 gives the length of one cycle.
unsigned KVR_CsaScene::getDurationInTick() const {
  unsigned cycle = 0;
  for (const KVR_CsaStep* step : m_steps) cycle += step->getDurationInTick();
  if (getLoopCount() != 0 && !m_steps.empty()) return getLoopCount() * cycle - m_steps.front()->getFadeTick();
  return cycle;
}

// Gives the start tick of each step plus the cycle length as a last entry: steps of 10, 20 and 5
// ticks give 0, 10, 30, 35. The table is reused while the timing generation and the number of
// steps stay the same.
const std::vector<uint64_t>& KVR_CsaScene::pStepStarts() const {
  const uint64_t generation = KVR_CsaStepTimingGeneration();
  if (m_startsGeneration == generation && m_stepStarts.size() == m_steps.size() + 1) return m_stepStarts;
  m_stepStarts.resize(m_steps.size() + 1);
  uint64_t start = 0;
  for (size_t i = 0; i < m_steps.size(); ++i) {
    m_stepStarts[i] = start;
    start += m_steps[i]->getDurationInTick();
  }
  m_stepStarts.back() = start;
  m_startsGeneration = generation;
  // The remembered index might lie past the end of a shorter list, and getStepIndexAtTick uses it
  // as a subscript without a check.
  m_lastStep = 0;
  return m_stepStarts;
}

// Tick 0 is the end of the first step's fade, not its start. With steps of 10, 20 and 5 ticks and
// a first fade of 4, tick 12 falls at 16 in the cycle, which is step 1 at its tick 6; tick 33
// wraps to 2, in step 0. Both terms are reduced before they are added, so a huge tick cannot
// overflow the sum.
unsigned KVR_CsaScene::getStepIndexAtTick(uint64_t tick, uint64_t* tickInStep) const {
  if (m_steps.empty()) return 0;
  const std::vector<uint64_t>& starts = pStepStarts();
  const uint64_t cycle = starts.back();
  if (cycle == 0) {
    // No step takes any time: there is nothing to loop through.
    if (tickInStep) *tickInStep = 0;
    return 0;
  }
  // The scene loops without end: whole cycles are skipped at once, which
  // gives the same step as walking through them.
  const uint64_t at = (tick % cycle + m_steps.front()->getFadeTick() % cycle) % cycle;
  // The step playing is the last one starting at or before at (steps of 0
  // ticks start where the next one does and are passed over). Frames are
  // mostly asked in order, so the step found last is tried first.
  unsigned index = m_lastStep;
  if (!(starts[index] <= at && at < starts[index + 1])) {
    // Finds the first start after the position and goes back one. The position is below the cycle
    // length, the last entry, so the result is a valid step.
    index = static_cast<unsigned>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
    m_lastStep = index;
  }
  if (tickInStep) *tickInStep = at - starts[index];
  return index;
}

// Converts milliseconds to ticks, dropping the remainder, then lets the step work out its value
// from its own values and those of the step before.
uint8_t KVR_CsaScene::getValueAt(unsigned channel, uint64_t ms) {
  if (m_steps.empty()) return 0;
  uint64_t tickInStep = 0;
  unsigned index = getStepIndexAtTick(ms / KVR_CsaStep::getTimeGranularity(), &tickInStep);
  const KVR_CsaStep* step = m_steps[index];
  // The steps loop, so the first one fades from the last; with a single step both are the same.
  const KVR_CsaStep* previous = m_steps[index == 0 ? m_steps.size() - 1 : index - 1];
  // A channel missing from either step gives 0, as the fade needs a value on both sides.
  if (channel >= step->getChannelsCount() || channel >= previous->getChannelsCount()) return 0;
  return step->getValueAtTick(channel, tickInStep, previous->getValues());
}

void KVR_CsaScene::setChannelsCount(unsigned count) {
  for (KVR_CsaStep* step : m_steps) step->setChannelsCount(count);
}

unsigned KVR_CsaScene::getMemorySize(KVR_CSA_ShowVersion version) const {
  // The 6 bytes are the head written by exportToByteArray: step count, loop count, flags and next
  // scene.
  unsigned size = 6;
  for (const KVR_CsaStep* step : m_steps) size += step->getMemorySize(version);
  return size;
}

// The scene takes ownership of the step. A step made for another show is logged but still added.
void KVR_CsaScene::addStep(KVR_CsaStep* step) {
  if (!step) return;
  checkStep(step);
  m_steps.push_back(step);
  pStepsChanged();
}

// The step that was in this place is dropped without being deleted, so whoever replaces it has to
// free it.
void KVR_CsaScene::setStep(unsigned i, KVR_CsaStep* step) {
  if (!step || i >= m_steps.size()) return;
  checkStep(step);
  m_steps[i] = step;
  pStepsChanged();
}

// Takes the step out of the list without deleting it; ownership passes to the caller.
void KVR_CsaScene::removeStep(unsigned i) {
  if (i < m_steps.size()) m_steps.erase(m_steps.begin() + i);
  pStepsChanged();
}

KVR_CsaStep*& KVR_CsaScene::operator[](unsigned i) {
  if (i < m_steps.size()) {
    // The caller gets a reference it can store another step through, so the list is reported as
    // changed beforehand.
    pStepsChanged();
    return m_steps[i];
  }
  KVR_SET_ERROR(KVR_Error_OutOfBounds, "");
  // Reset on each bad index, so a pointer written through an earlier reference does not come back
  // as a step.
  m_noStep = nullptr;
  return m_noStep;
}

void KVR_CsaScene::checkStep(KVR_CsaStep* step) const {
  if (step && step->getShow() != pShow()) {
    logErrorLine("[KVR_CsaScene::checkStep]Step must have the same show owner as scene");
  }
}

xmlNode* KVR_CsaScene::toXmlNode() {
  xmlNode* node = xmlNewNode(nullptr, BAD_CAST "scene");
  if (!node) return nullptr;
  xmlNewProp(node, BAD_CAST "type", BAD_CAST "CsaScene");
  xmlNewProp(node, BAD_CAST "key", BAD_CAST std::to_string(m_key).c_str());
  KVR_ShowXml::addBoolChild(node, "fadeTransition", m_fadeTransition);
  KVR_ShowXml::addBoolChild(node, "jumpScene", isJumpedScene());
  // This flag and the cycle duration below are output only: fromXmlNode passes over both.
  KVR_ShowXml::addBoolChild(node, "isValid", isValid());
  KVR_ShowXml::addTextChild(node, "name", KVR_ShowXml::utf8ForXml(getName()));
  KVR_ShowXml::addNumberChild(node, "durationCycle", getDurationCycle());
  KVR_ShowXml::addNumberChild(node, "loopCount", getLoopCount());
  KVR_ShowXml::addBoolChild(node, "useNextScene", getUseNextScene());
  KVR_ShowXml::addNumberChild(node, "nextSceneIndex", getNextSceneIndex());
  std::string picture;
  if (getPicture()) {
    std::vector<uint8_t> bytes = pictureBytes(*getPicture());
    // A picture without bytes becomes an empty element, which fromXmlNode takes as no picture.
    picture = KVR_String_Base64UrlOf(bytes.data(), bytes.size());
  }
  KVR_ShowXml::addTextChild(node, "picture", picture);
  xmlNode* steps = xmlNewChild(node, nullptr, BAD_CAST "steps", nullptr);
  for (KVR_CsaStep* step : m_steps) xmlAddChild(steps, static_cast<KVR_XmlTools*>(step)->toXmlNode());
  return node;
}

// Reads into local values first and touches the scene only when the whole node was accepted, so a
// refused node leaves it as it was. The locals start with the present values, so a missing element
// keeps its setting. Unknown elements are skipped, except inside the list of steps, where they are
// refused.
bool KVR_CsaScene::fromXmlNode(xmlNode* node) {
  if (!KVR_ShowXml::isElement(node, "scene")) return KVR_ShowXml::refuse("a scene must be \"scene\"");
  std::string type;
  // A missing type is accepted; only a different one is refused.
  if (KVR_ShowXml::attributeOf(node, "type", type) && type != "CsaScene") {
    return KVR_ShowXml::refuse("scene of type \"" + type + "\" read as a computed scene");
  }
  bool fadeTransition = m_fadeTransition;
  bool jumped = isJumpedScene();
  bool useNext = getUseNextScene();
  KVR_WString name = getName();
  uint64_t loopCount = getLoopCount();
  uint64_t portTrigger = getPortTrigger();
  uint64_t nextScene = getNextSceneIndex();
  bool hasPicture = false;
  std::vector<uint8_t> picture;
  std::vector<KVR_CsaStep*> steps;
  bool ok = true;
  for (xmlNode* child = node->children; child && ok; child = child->next) {
    if (!KVR_ShowXml::isElement(child)) continue;
    if (KVR_ShowXml::hasName(child, "fadeTransition")) {
      ok = KVR_ShowXml::readBool(child, fadeTransition);
    } else if (KVR_ShowXml::hasName(child, "jumpScene")) {
      ok = KVR_ShowXml::readBool(child, jumped);
    } else if (KVR_ShowXml::hasName(child, "useNextScene")) {
      ok = KVR_ShowXml::readBool(child, useNext);
    } else if (KVR_ShowXml::hasName(child, "name")) {
      ok = KVR_ShowXml::readWide(child, name);
    } else if (KVR_ShowXml::hasName(child, "loopCount")) {
      // The limits given here and for the port trigger and next scene make the narrowing casts at
      // the end lossless.
      ok = KVR_ShowXml::readUnsigned(child, UINT8_MAX, loopCount);
    } else if (KVR_ShowXml::hasName(child, "portTriggers")) {
      ok = KVR_ShowXml::readUnsigned(child, UINT16_MAX, portTrigger);
    } else if (KVR_ShowXml::hasName(child, "nextSceneIndex")) {
      ok = KVR_ShowXml::readUnsigned(child, UINT16_MAX, nextScene);
    } else if (KVR_ShowXml::hasName(child, "picture")) {
      std::string text;
      ok = KVR_ShowXml::readUtf8(child, text);
      if (ok && !isBase64UrlText(text)) ok = KVR_ShowXml::refuse("picture is not URL-safe base64");
      if (ok && !text.empty()) {
        picture = KVR_String_Base64Url_To(text);
        hasPicture = true;
      }
    } else if (KVR_ShowXml::hasName(child, "steps")) {
      for (xmlNode* element = child->children; element && ok; element = element->next) {
        if (!KVR_ShowXml::isElement(element)) continue;
        if (!KVR_ShowXml::hasName(element, "step")) {
          ok = KVR_ShowXml::refuse("steps holds more than steps");
          break;
        }
        KVR_CsaStep* step = new (std::nothrow) KVR_CsaStep(pShow());
        if (!step) {
          KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
          ok = false;
          break;
        }
        // Listed before it is parsed, so deleteSteps also frees a step whose own node is refused.
        steps.push_back(step);
        ok = static_cast<KVR_XmlTools*>(step)->fromXmlNode(element);
      }
    }
  }
  // Created before the scene is changed, because this allocation can still fail.
  std::istringstream* pictureStream = nullptr;
  if (ok && hasPicture) {
    pictureStream = new (std::nothrow) std::istringstream(std::string(picture.begin(), picture.end()));
    if (!pictureStream) {
      KVR_SET_ERROR(KVR_Error_OutOfMemory, "");
      ok = false;
    }
  }
  if (!ok) {
    deleteSteps(steps);
    return false;
  }
  m_fadeTransition = fadeTransition;
  setJumpedScene(jumped);
  setUseNextScene(useNext);
  setName(name);
  setLoopCount(static_cast<uint8_t>(loopCount));
  setPortTrigger(static_cast<uint16_t>(portTrigger));
  setNextSceneIndex(static_cast<uint16_t>(nextScene));
  if (pictureStream) {
    // The scene owns its picture stream, so the old one is freed before it is replaced. Without a
    // new picture the old one stays.
    delete getPicture();
    setPicture(pictureStream);
  }
  for (KVR_CsaStep* step : steps) addStep(step);
  return true;
}
