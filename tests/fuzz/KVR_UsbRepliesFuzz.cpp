// The replies a USB device of each generation gives once it is open, read
// through the models' real code: the settings block, the firmware date, the
// files it serves, its show memory and project files, DMX input and RDM
// replies. The device is the simulator's, opened as it should be; from then
// on the fuzzer's input damages its answers on their way to the library.
//
// The input: a byte choosing the model (the oldest generation's Kelto5A,
// the first NXP generation's Kelto7A, the second's Kelto7C and Kelto10A), a
// byte of operation bits (1 settings, 2 firmware date, 4 files, 8 show
// memory, 16 project file, 32 DMX input, 64 RDM), then one tag byte per
// answer the device gives to a request that reads (a control request IN, a
// bulk IN transfer):
//   0x00-0x3F the answer as the device gives it;
//   0x40-0x7F the answer cut to the next byte's length;
//   0x80-0xBF the answer with one byte changed (position, value);
//   0xC0-0xFE new bytes: a length byte, then that many bytes (no more than
//             the length asked);
//   0xFF      the request stalls.
// Once the input is used up the device answers as it should again, and the
// library's waits run at once on a hand-set clock.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/dmx/KVR_DmxIoInterface.h"
#include "kavrone/dmx/KVR_DmxSecuredBuffer.h"
#include "kavrone/dmx/KVR_DmxUniverse.h"
#include "kavrone/facets/KVR_FileManagerInterface.h"
#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_DmxComputedStandAloneInterface.h"
#include "kavrone/zel/models/kelto5/KVR_Kelto5A.h"
#include "sim/models/kelto10/SimKelto10A.h"
#include "sim/models/kelto7/SimKelto7A.h"
#include "sim/models/kelto7/SimKelto7C.h"
#include "sim/usb/SimUsbHost.h"
#include "sim/usb/SimUsbTransfert.h"
#include "sim/usb/capabilities/SimLegacyFirmware.h"
#include "support/FakeInterComLink.h"
#include "support/HostDoubles.h"
#include "support/ManualClock.h"

namespace {

// The input bytes not yet used; taken under the device's lock.
class Replies {
 public:
  Replies(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool empty() const { return m_at >= m_size; }
  uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }

  void damage(bool in, uint32_t asked, SimAnswer& answer) {
    if (!in || empty()) return;
    const uint8_t tag = byte();
    if (tag < 0x40) return;
    if (tag < 0x80) {
      answer.data.resize(std::min<size_t>(answer.data.size(), byte()));
    } else if (tag < 0xC0) {
      const uint8_t at = byte();
      const uint8_t value = byte();
      if (!answer.data.empty()) answer.data[at % answer.data.size()] = value;
    } else if (tag < 0xFF) {
      const size_t length = std::min<size_t>(byte(), asked);
      answer.stalled = false;
      answer.data.clear();
      for (size_t i = 0; i < length && !empty(); ++i) answer.data.push_back(byte());
    } else {
      answer = SimAnswer::stall();
    }
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

struct FuzzShow : KVR_CsaShow {
  FuzzShow() : KVR_Object("KVR_CsaShow"), KVR_CsaShow(512, 1) {}
  ~FuzzShow() override { deleteAndCleanContents(); }
};

enum Operation : uint8_t {
  Settings = 1,
  FirmwareDate = 2,
  Files = 4,
  Show = 8,
  ProjectFile = 16,
  DmxInput = 32,
  Rdm = 64,
};

// What the host does with an open device; every answer may be damaged.
void play(KVR_ZelDevice& device, uint8_t operations) {
  volatile uint64_t sink = 0;
  if (operations & Settings) sink = sink + device.reloadSettings();
  if (operations & FirmwareDate) sink = sink + device.getDeviceFirmwareDate();
  if (operations & Files) {
    if (auto* files = device.getInterface<KVR_InterfaceType_FileManager>()) {
      std::vector<unsigned char> data;
      if (files->readFile("Show1\\conf.ini", data, true)) sink = sink + data.size();
      bool ok = false;
      sink = sink + files->getFreeBytesCount(&ok);
    }
  }
  if (auto* csa = device.getInterface<KVR_InterfaceType_DmxComputedStandAlone>()) {
    if (operations & Show) {
      std::vector<unsigned char> image;
      if (csa->readShow(image)) sink = sink + image.size();
      FuzzShow show;
      sink = sink + csa->readShow(show);
      sink = sink + csa->readShowMemorySize();
    }
    if (operations & ProjectFile) {
      std::vector<unsigned char> content;
      if (csa->readProjectFile("project.xml", content, "Show1")) sink = sink + content.size();
    }
  }
  auto* dmx = device.getInterface<KVR_InterfaceType_DmxIo>();
  KVR_DmxUniverse* universe = dmx ? dmx->getDmxUniverse(0) : nullptr;
  if (operations & DmxInput) {
    if (universe) {
      if (universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Input) &&
          universe->setIoMode(KVR_DmxUniverse::IoMode_Input)) {
        KVR_DmxSecuredBuffer frame;
        if (universe->receiveDmx(frame)) sink = sink + frame.getValue(0);
      }
    }
  }
  if (operations & Rdm) {
    // The reply comes back on the completion thread: it is read there even
    // when the request has given up already (the clock's waits end at once).
    if (universe) {
      if (universe->isIoModeSupported(KVR_DmxUniverse::IoMode_Rdm) &&
          universe->setIoMode(KVR_DmxUniverse::IoMode_Rdm)) {
        KVR_RdmConstant::RdmCommandClass replyClass = 0;
        KVR_RdmConstant::RdmPid replyPid = 0;
        std::vector<uint8_t> replyData;
        sink = sink + universe->rdmSendAndReceive(0x123456789ABCULL, KVR_RdmConstant::GET_COMMAND, 0x0060, {},
                                                  replyClass, replyPid, replyData);
        sink = sink + replyData.size();
      }
    }
  }
}

// The device's answers go through the input from now on.
void damageAnswers(SimUsbDevice& sim, Replies& replies) {
  sim.withFirmware([&](SimFirmware& firmware) {
    firmware.setAnswerFilter(
        [&replies](uint8_t, bool in, uint32_t asked, SimAnswer& answer) { replies.damage(in, asked, answer); });
  });
}

void stopDamage(SimUsbDevice& sim) {
  sim.withFirmware([](SimFirmware& firmware) { firmware.setAnswerFilter(nullptr); });
}

template <class Rig>
void playRig(Rig& rig, Replies& replies, uint8_t operations) {
  if (rig.start(true)) {
    damageAnswers(*rig.sim, replies);
    play(*rig.model, operations);
    stopDamage(*rig.sim);
  }
  rig.tearDown();
}

void playKelto5A(Replies& replies, uint8_t operations) {
  SimUsbHost host;
  auto firmware = std::make_shared<SimLegacyFirmware>();
  firmware->mirrored = true;
  firmware->parameterArea = 0x0190;
  firmware->writeMemory(0x0190 + 32, {0xA0, 0x2F, 0x82, 0x21});
  auto sim = std::make_shared<SimUsbDevice>(0x6244, KVR_Kelto5A::ProductId, 136, "Kelto5", "000021822FA0", firmware);
  host.plug(sim);
  host.waitIdle();
  if (SimUsbTransfert* pipe = host.createTransfert(sim->path())) {
    auto model = std::make_unique<KVR_Kelto5A>(pipe, nullptr);
    pipe->releaseReference();
    if (model->open(true)) {
      damageAnswers(*sim, replies);
      play(*model, operations);
      stopDamage(*sim);
    }
    model->close(KVR_DeviceState_Closed, KVR_Error_NoError);
    host.waitIdle();
  }
  host.unplug(sim);
  host.waitIdle();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quietLibraryLogs();
  if (size < 2) return 0;
  // The models' full open needs a host program they are granted to; the
  // library runs without the machine's InterCom link.
  static const bool granted = [] {
    static NoInterComLink noLink;
    KVR_Kavrone::getInstance().setSoftware(1, "Host", new HostProfile({}, true));
    std::atexit([] { KVR_Kavrone::destroyInstance(); });
    return true;
  }();
  (void)granted;
  ManualClock clock;
  Replies replies(data + 2, size - 2);
  const uint8_t operations = data[1];
  switch (data[0] % 4) {
    case 0:
      playKelto5A(replies, operations);
      break;
    case 1: {
      SimKelto7ARig rig(0x120, 100123);
      playRig(rig, replies, operations);
      break;
    }
    case 2: {
      SimKelto7CRig rig(0x100, 100123, 2000);
      playRig(rig, replies, operations);
      break;
    }
    default: {
      SimKelto10ARig rig(0x100, 100123);
      playRig(rig, replies, operations);
      break;
    }
  }
  return 0;
}
