// The production tests a model's testDevice is made of. The waits are the
// library clock's, so that the operator's 20 s per phase and the DMX pauses
// run on the time a test sets.

#include <algorithm>
#include <array>
#include <vector>

#include "kavrone/dmx/KVR_DmxIoInterface.h"
#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/dmx/KVR_DmxUniverse.h"
#include "kavrone/facets/KVR_EthernetInterface.h"
#include "kavrone/facets/KVR_IoPortInterface.h"
#include "kavrone/production/KVR_ZelDeviceProducer.h"
#include "kavrone/runtime/KVR_RandomGenerator.h"
#include "kavrone/shows/KVR_DmxComputedStandAloneInterface.h"
#include "kavrone/shows/KVR_RtcInterface.h"
#include "production/KVR_ProducerFacets.h"
#include "runtime/KVR_Clock.h"

using kvr_production::offeredFacet;
using kvr_production::takenFacet;

namespace {

constexpr unsigned int FrameSlots = 512;
constexpr unsigned int LoopbackRounds = 4;
constexpr unsigned int PatternCycles = 4;
// The operator's time per phase of a button test, in seconds.
constexpr uint64_t OperatorSeconds = 20;
constexpr uint64_t PromptPauseMs = 50;
constexpr int64_t ClockToleranceSeconds = 2;
constexpr unsigned int EthernetChecks = 3;

void pause(uint64_t ms) {
  KVR_Clock::current().sleepMilliSeconds(ms);
}

// Whole seconds of the library clock since it was made.
class SecondsTimer {
 public:
  SecondsTimer() : m_startMs(KVR_Clock::current().getElapsedMilliSeconds()) {}
  uint64_t elapsed() const { return (KVR_Clock::current().getElapsedMilliSeconds() - m_startMs) / 1000; }
  bool running() const { return elapsed() < OperatorSeconds; }
  std::string remaining() const { return std::to_string(OperatorSeconds - std::min(elapsed(), OperatorSeconds)); }

 private:
  uint64_t m_startMs;
};

bool fillRandom(KVR_DmxSecuredBuffer& buffer) {
  std::vector<uint8_t> bytes(buffer.getSize());
  KVR_RandomGenerator* random = KVR_RandomGenerator::getInstance();
  if (!random || !random->fillBuffer(bytes.data(), bytes.size())) return false;
  buffer.copyFrom(bytes.data(), static_cast<unsigned int>(bytes.size()));
  return true;
}

// Universe 1 as output and universe 2 as input, for the loop-back tests.
bool prepareLoopback(KVR_Device& device, KVR_DmxUniverse*& out, KVR_DmxUniverse*& in) {
  const std::string place = "KVR_ZelDeviceProducer::testDmxLoopback";
  auto* dmx = offeredFacet<KVR_DmxIoInterface>(device, KVR_InterfaceType_DmxIo, place);
  if (!dmx) return false;
  if (dmx->getUniversesCount() < 2) {
    KVR_SET_ERROR(KVR_Error_InternalError, "[" + place + "] The device has fewer than two universes");
    return false;
  }
  out = dmx->getDmxUniverse(0);
  in = dmx->getDmxUniverse(1);
  if (!out || !in) {
    KVR_SET_ERROR(KVR_Error_InternalError, "[" + place + "] A universe is missing");
    return false;
  }
  if (!out->setIoMode(KVR_DmxUniverse::IoMode_Output) || !in->setIoMode(KVR_DmxUniverse::IoMode_Input)) return false;
  pause(1000);
  return true;
}

void recordLoopbackMismatch() {
  KVR_SET_ERROR(KVR_Error_TestFailed, "Test DMX In to Dmx Out Failed");
}

}  // namespace

bool KVR_ZelDeviceProducer::startDmxOutput(KVR_Device& device) {
  auto* dmx =
      offeredFacet<KVR_DmxIoInterface>(device, KVR_InterfaceType_DmxIo, "KVR_ZelDeviceProducer::startDmxOutput");
  if (!dmx) return false;
  KVR_DmxUniverse* universe = dmx->getDmxUniverse(0);
  if (!universe || !universe->setIoMode(KVR_DmxUniverse::IoMode_Output)) return false;
  pause(1000);
  return universe->sendDmx(KVR_DmxSecuredBuffer(FrameSlots));
}

bool KVR_ZelDeviceProducer::testDmxLoopback(KVR_Device& device) {
  KVR_DmxUniverse* out = nullptr;
  KVR_DmxUniverse* in = nullptr;
  if (!prepareLoopback(device, out, in)) return false;
  for (unsigned int round = 0; round < LoopbackRounds; ++round) {
    KVR_DmxSecuredBuffer sent(out->getChannelsCount());
    KVR_DmxSecuredBuffer received(in->getChannelsCount());
    if (!fillRandom(sent)) return false;
    for (int repeat = 0; repeat < 3; ++repeat) {
      if (!out->sendDmx(sent)) return false;
      pause(50);
      if (!in->receiveDmx(received)) return false;
      pause(50);
    }
    if (received.getSize() > sent.getSize()) received.setSize(sent.getSize());
    if (received != sent) {
      recordLoopbackMismatch();
      return false;
    }
  }
  return true;
}

bool KVR_ZelDeviceProducer::testDmxLoopbackRetry(KVR_Device& device) {
  KVR_DmxUniverse* out = nullptr;
  KVR_DmxUniverse* in = nullptr;
  if (!prepareLoopback(device, out, in)) return false;
  for (unsigned int attempt = 0; attempt < LoopbackRounds; ++attempt) {
    KVR_DmxSecuredBuffer sent(FrameSlots);
    KVR_DmxSecuredBuffer received(FrameSlots);
    if (!fillRandom(sent)) return false;
    if (!out->sendDmx(sent)) return false;
    pause(80);
    if (!in->receiveDmx(received) || !in->receiveDmx(received)) return false;
    if (received == sent) return true;
    recordLoopbackMismatch();
  }
  return false;
}

bool KVR_ZelDeviceProducer::testDmxPattern(KVR_Device& device) {
  auto* dmx =
      offeredFacet<KVR_DmxIoInterface>(device, KVR_InterfaceType_DmxIo, "KVR_ZelDeviceProducer::testDmxPattern");
  if (!dmx) return false;
  std::vector<KVR_DmxUniverse*> universes;
  for (unsigned int index = 0; index < dmx->getUniversesCount(); ++index) {
    KVR_DmxUniverse* universe = dmx->getDmxUniverse(index);
    if (!universe || !universe->setIoMode(KVR_DmxUniverse::IoMode_Output)) return false;
    universes.push_back(universe);
  }
  pause(250);
  // Red, green and blue of fixtures patched three channels apart; the last
  // two slots belong to no whole fixture and stay dark.
  std::array<std::vector<uint8_t>, 3> frames;
  for (unsigned int colour = 0; colour < frames.size(); ++colour) {
    frames[colour].assign(FrameSlots, 0);
    for (unsigned int slot = colour; slot < FrameSlots - 2; slot += 3) frames[colour][slot] = 255;
  }
  for (unsigned int cycle = 0; cycle < PatternCycles; ++cycle) {
    for (const std::vector<uint8_t>& bytes : frames) {
      pause(500);
      KVR_DmxSecuredBuffer frame(FrameSlots);
      frame.copyFrom(bytes.data(), FrameSlots);
      for (KVR_DmxUniverse* universe : universes) {
        if (!universe->sendDmx(frame)) return false;
      }
    }
  }
  return true;
}

bool KVR_ZelDeviceProducer::testDeviceClock(KVR_Device& device) {
  auto* rtc = offeredFacet<KVR_RtcInterface>(device, KVR_InterfaceType_Rtc, "KVR_ZelDeviceProducer::testDeviceClock");
  if (!rtc) return false;
  KVR_RtcInterface::RtcData deviceTime;
  if (!rtc->getRtc(deviceTime)) {
    logErrorLine("[KVR_ZelDeviceProducer::testDeviceClock]Error occure during getRtc");
    return false;
  }
  const int64_t hostTime = getHostTime();
  KVR_RtcInterface::RtcData hostFields;
  if (!hostFields.fromTime(hostTime)) return false;
  const bool dst = hostFields.toTime(false) != hostTime;
  const int64_t difference = deviceTime.toTime(dst) - hostTime;
  if (difference < -ClockToleranceSeconds || difference > ClockToleranceSeconds) {
    KVR_SET_ERROR(KVR_Error_TestFailed, "Clock");
    return false;
  }
  return true;
}

bool KVR_ZelDeviceProducer::testStandAlone(KVR_Device& device) {
  auto* standAlone = dynamic_cast<KVR_DmxComputedStandAloneInterface*>(
      device.isInterfaceSupported(KVR_InterfaceType_DmxComputedStandAlone)
          ? device.getInterface(KVR_InterfaceType_DmxComputedStandAlone)
          : nullptr);
  if (!standAlone) return false;
  if (!standAlone->enterStandAloneMode()) return false;
  pause(500);
  return standAlone->leaveStandAloneMode();
}

bool KVR_ZelDeviceProducer::testEthernet(KVR_Device& device) {
  if (!device.isInterfaceSupported(KVR_InterfaceType_Ethernet)) {
    KVR_SET_ERROR(KVR_Error_NotSupported, "[KVR_ZelDeviceProducer::testEthernet] The device has no Ethernet");
    return false;
  }
  auto* ethernet =
      takenFacet<KVR_EthernetInterface>(device, KVR_InterfaceType_Ethernet, "KVR_ZelDeviceProducer::testEthernet");
  if (!ethernet) return false;
  bool connected = false;
  for (unsigned int check = 0; check < EthernetChecks && !connected; ++check) {
    if (check != 0) pause(1000);
    connected = ethernet->checkNetworkConnection(0);
  }
  return connected;
}

namespace {

// One scan of the buttons (and the ports' state when asked); the names of
// those pressed, each followed by " ,". False when a read fails.
bool scanPressed(KVR_IoPortInterface& io, unsigned int buttons, bool withPorts, std::string& pressed) {
  pressed.clear();
  for (unsigned int index = 0; index < buttons; ++index) {
    bool active = false;
    if (!io.getFunctionState(index, active)) return false;
    if (active) pressed += io.getFunctionName(index) + " ,";
  }
  if (withPorts) {
    uint32_t states = 0;
    if (!io.getInputStates(states)) return false;
    if (states != 0) pressed += "port: " + std::to_string(states) + " ,";
  }
  return true;
}

}  // namespace

bool KVR_ZelDeviceProducer::pAwaitAllReleased(KVR_IoPortInterface& io, unsigned int buttons, bool withPorts,
                                              const std::string& prompt) {
  askUserAction(prompt);
  std::string pressed;
  for (SecondsTimer timer; timer.running();) {
    if (!scanPressed(io, buttons, withPorts, pressed)) return false;
    if (pressed.empty()) return true;
    askUserAction(prompt + timer.remaining() + "s");
    pause(PromptPauseMs);
  }
  m_hintText = "Please Check Button:" + pressed;
  KVR_SET_ERROR(KVR_Error_TestFailed, "Test failed: Button \"" + pressed + " \" is / are always down");
  return false;
}

bool KVR_ZelDeviceProducer::testButtons(KVR_Device& device, unsigned int maxButtons) {
  auto* io = offeredFacet<KVR_IoPortInterface>(device, KVR_InterfaceType_IoPort, "KVR_ZelDeviceProducer::testButtons");
  if (!io) return false;
  const unsigned int buttons = std::min(maxButtons, io->getFunctionCount());
  if (!pAwaitAllReleased(*io, buttons, false, "Leave All Buttons ")) return false;
  // Press phase.
  for (unsigned int index = 0; index < buttons; ++index) {
    const std::string name = io->getFunctionName(index);
    const std::string prompt = "Press Button " + name;
    askUserAction(prompt);
    bool done = false;
    for (SecondsTimer timer; timer.running();) {
      bool active = false;
      if (!io->getFunctionState(index, active)) return false;
      if (active) {
        done = true;
        break;
      }
      askUserAction(prompt + " " + timer.remaining() + "s");
      pause(PromptPauseMs);
    }
    if (!done) {
      KVR_SET_ERROR(KVR_Error_TestFailed, "Test button Failed, no action detected on button: \"" + name + "\"");
      return false;
    }
  }
  return true;
}

bool KVR_ZelDeviceProducer::testButtonsAndPorts(KVR_Device& device, unsigned int maxButtons) {
  auto* io =
      offeredFacet<KVR_IoPortInterface>(device, KVR_InterfaceType_IoPort, "KVR_ZelDeviceProducer::testButtonsAndPorts");
  if (!io) return false;
  const unsigned int buttons = std::min(maxButtons, io->getFunctionCount());
  const uint32_t ports = io->getInputMask();
  if (!pAwaitAllReleased(*io, buttons, true, "Leave All Buttons And Port ")) return false;
  if (buttons == 0) {
    KVR_SET_ERROR(KVR_Error_TestFailed, "Test failed: need at least 1 button to run");
    return false;
  }
  if (ports == 0) {
    KVR_SET_ERROR(KVR_Error_TestFailed, "Test failed: need at least 1 port to run");
    return false;
  }
  // Waits up to the operator's time for answered(); false on a failed read
  // or when nothing came.
  auto awaitAction = [&](const std::string& prompt, auto answered, bool& failedRead) {
    askUserAction(prompt);
    for (SecondsTimer timer; timer.running();) {
      bool yes = false;
      if (!answered(yes)) {
        failedRead = true;
        return false;
      }
      if (yes) return true;
      askUserAction(prompt + " " + timer.remaining() + "s");
      pause(PromptPauseMs);
    }
    return false;
  };
  auto buttonDown = [io](unsigned int index) {
    return [io, index](bool& yes) { return io->getFunctionState(index, yes); };
  };
  auto portAlone = [io](uint32_t bit) {
    return [io, bit](bool& yes) {
      uint32_t states = 0;
      if (!io->getInputStates(states)) return false;
      yes = states == bit;
      return true;
    };
  };
  bool failedRead = false;
  // The first button, or the first port in its place.
  const std::string first = io->getFunctionName(0);
  auto firstAction = [&](bool& yes) {
    bool down = false;
    bool alone = false;
    if (!buttonDown(0)(down) || !portAlone(1)(alone)) return false;
    yes = down || alone;
    return true;
  };
  if (!awaitAction("Press Button " + first + " or Port 1", firstAction, failedRead)) {
    if (!failedRead) {
      KVR_SET_ERROR(KVR_Error_TestFailed,
                    "Test button Failed, no action detected on button: \"" + first + "\" or Port 1");
    }
    return false;
  }
  for (unsigned int index = 1; index < buttons; ++index) {
    const std::string name = io->getFunctionName(index);
    if (!awaitAction("Press Button " + name, buttonDown(index), failedRead)) {
      if (!failedRead) {
        KVR_SET_ERROR(KVR_Error_TestFailed, "Test button Failed, no action detected on button: \"" + name + "\"");
      }
      return false;
    }
  }
  for (unsigned int port = 1; port < 32; ++port) {
    const uint32_t bit = uint32_t{1} << port;
    if ((ports & bit) == 0) continue;
    const std::string number = std::to_string(port + 1);
    if (!awaitAction("Press Port " + number, portAlone(bit), failedRead)) {
      if (!failedRead) KVR_SET_ERROR(KVR_Error_TestFailed, "Test port Failed, no action detected on port: " + number);
      return false;
    }
  }
  return true;
}
