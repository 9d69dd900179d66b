#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kavrone/production/KVR_ZelDeviceProducer.h"
#include "sim/production/ProductionRecorders.h"
#include "sim/production/SimBootloaderDevice.h"
#include "sim/production/SimProductionDevice.h"
#include "support/ManualClock.h"

// The message the last failure recorded, without the code's own text.
inline std::string lastErrorMessage() {
  const std::string description = KVR_Object::getLastErrorDescription();
  const size_t newline = description.rfind('\n');
  return newline == std::string::npos ? description : description.substr(newline + 1);
}

// A model producer as the per-model ones are made: a type id, a serial range
// and, here, no sequence of its own. The host time is fixed by the test.
class TestProducer : public KVR_ZelDeviceProducer {
 public:
  explicit TestProducer(KVR_DeviceTypeId typeId = 57, unsigned int minSerial = 175001, unsigned int maxSerial = 210000)
      : KVR_Object("KVR_TestProducer"), m_typeId(typeId), m_min(minSerial), m_max(maxSerial) {}

  static KVR_ZelDeviceProducer* make() { return new TestProducer(); }

  bool postProduction(KVR_Device&, int) override { return true; }
  bool testDevice(KVR_Device&) override { return true; }
  KVR_DeviceTypeId getProducedDeviceTypeId() const override { return m_typeId; }
  unsigned int getMinSerialNumber() const override { return m_min; }
  unsigned int getMaxSerialNumber() const override { return m_max; }
  int64_t getHostTime() const override { return hostTime; }

  int64_t hostTime = 1767225600;  // 2026-01-01 00:00:00 UTC

  using KVR_ZelDeviceProducer::checkMacAddress;
  using KVR_ZelDeviceProducer::checkSdAndFormat;
  using KVR_ZelDeviceProducer::notifyProgress;
  using KVR_ZelDeviceProducer::setClock;
  using KVR_ZelDeviceProducer::startDmxOutput;
  using KVR_ZelDeviceProducer::testButtons;
  using KVR_ZelDeviceProducer::testButtonsAndPorts;
  using KVR_ZelDeviceProducer::testDeviceClock;
  using KVR_ZelDeviceProducer::testDmxLoopback;
  using KVR_ZelDeviceProducer::testDmxLoopbackRetry;
  using KVR_ZelDeviceProducer::testDmxPattern;
  using KVR_ZelDeviceProducer::testEthernet;
  using KVR_ZelDeviceProducer::testStandAlone;

 private:
  KVR_DeviceTypeId m_typeId;
  unsigned int m_min;
  unsigned int m_max;
};

// A producer with a recording listener, a device of the test producer's
// range, and the clock of the test, so the operator's 20 s and the DMX
// pauses pass at once.
class ProducerFixture : public ::testing::Test {
 protected:
  void SetUp() override { producer.addCallBackOnProgress(&listener); }
  void TearDown() override { producer.removeCallBackOnProgress(&listener); }

  ManualClock clock;
  TestProducer producer;
  production_sim::RecordingProductionListener listener;
};
