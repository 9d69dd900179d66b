/*
 * Runs the model producers against a scripted device and compares their progress reports, step by
 * step, with tables of expected sequences. ProducerBench connects the parts: a producer, a
 * recording listener, a simulated device and an operator who reacts to prompts by pressing buttons
 * or ports. The parameterised tests take each ModelCase through post-production and device test,
 * once with all steps succeeding and once with a broken step. The table tests check which type ids
 * and serial numbers belong to which producer, and the last fixtures cover the serial-dependent
 * steps, a missing Wi-Fi password and the DHCP release.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "kavrone/production/KVR_ModelProducers.h"
#include "support/DefaultPasswords.h"
#include "unit/production/ProducerTestSupport.h"

using production_sim::ProgressReport;
using production_sim::SimProductionDevice;

namespace {

constexpr int64_t HostTime = 1767225600;  // 2026-01-01 00:00:00 UTC

// A model producer whose host time the test fixes, so its clock steps
// compare against the scripted device clock.
template <class Producer>
class AtFixedTime : public Producer {
 public:
  // KVR_Object is a virtual base, so the most derived class has to initialise it, and the
  // initialiser inside Producer is ignored here.
  AtFixedTime() : KVR_Object("AtFixedTime") {}
  // Has the shape of a KVR_ZelDeviceProducer::Factory, so the case tables can store it. The caller
  // owns the returned object.
  static KVR_ZelDeviceProducer* make() { return new AtFixedTime(); }

 protected:
  // The bench gives the device clock the same value, so both agree until a case sets an offset.
  int64_t getHostTime() const override { return HostTime; }
};

using Reports = std::vector<ProgressReport>;

// One producer's sequences against a device whose every step succeeds,
// and one step of each that fails.
struct ModelCase {
  // Also becomes the suffix of the generated test names, so it has to be unique within its suite
  // instantiation and made of letters, digits or underscores.
  const char* name;
  KVR_ZelDeviceProducer::Factory make;
  // Main reports only, in order. An empty list means that post-production succeeds without
  // reporting anything.
  Reports postProduction;
  Reports test;
  // Breaks one step of the post-production, and the last report then.
  std::function<void(SimProductionDevice&)> breakPost;
  // Compared only when breakPost is set.
  ProgressReport postFailure;
  // Called without a check for null, unlike breakPost, so each case has to supply one.
  std::function<void(SimProductionDevice&)> breakTest;
  ProgressReport testFailure;
};

// Takes a facet away from the device, so that a step asking for it fails. Every entry of that type
// goes, and a type that was not offered changes nothing.
void withhold(SimProductionDevice& device, KVR_InterfaceType type) {
  device.offered.erase(std::remove(device.offered.begin(), device.offered.end(), type), device.offered.end());
}

// Builds a sequence of main reports with a common total: main(5, {{0, "a"}}) gives one report with
// step 0, total 5, text "a" and the sub-step flag false.
Reports main(unsigned int total, std::vector<std::pair<unsigned int, std::string>> steps) {
  Reports reports;
  for (auto& [step, text] : steps) reports.push_back({step, total, text, false});
  return reports;
}

// Its name only: the case's functions and lists are no text.
void PrintTo(const ModelCase& modelCase, std::ostream* out) {
  *out << modelCase.name;
}

// A producer with a recording listener, and a device with every facet the
// producers use, its clock on the host time, and an operator who presses
// what each prompt asks for.
class ProducerBench {
 public:
  // serial 0: the producer's lowest.
  void start(KVR_ZelDeviceProducer::Factory make, uint32_t serial = 0) {
    // May run again for another case after stop(). The producer and device are replaced, but the
    // listener keeps the reports it has collected, so a test that compares whole sequences clears
    // them itself.
    producer.reset(make());
    producer->addCallBackOnProgress(&listener);
    // The producer has to exist first, because a serial of 0 is replaced by its minimum.
    device = std::make_unique<SimProductionDevice>(serial ? serial : producer->getMinSerialNumber());
    // All the facets are offered, and a case then withholds the one whose step should fail.
    device->offer({KVR_InterfaceType_DmxIo, KVR_InterfaceType_IoPort, KVR_InterfaceType_Rtc, KVR_InterfaceType_Ethernet,
                   KVR_InterfaceType_FileManager, KVR_InterfaceType_Wifi, KVR_InterfaceType_DmxComputedStandAlone});
    device->rtc.hostTime = HostTime;
    // None of these names ends in 's', because operate() ignores prompts that end that way.
    device->io.setButtons({"Up", "Down", "Enter"});
    // Bits 0 and 1 stand for ports 1 and 2.
    device->io.portMask = 0x3;
    // One successful link check. Cases that empty this list make the Ethernet test fail.
    device->ethernet.linkChecks = {true};
    // One peripheral, whose name turns up in device->updated once its firmware has been written.
    device->peripherals = {{"Touch", true, true, true}};
    // The prompt handler keeps a pointer to the bench, so the bench has to outlive any sequence
    // that prompts.
    listener.onPrompt = [this](const std::string& prompt) { operate(prompt); };
  }
  void stop() {
    // Without a producer there is nothing to detach, so stop() may come before the first start().
    // It has to run before the bench is destroyed: the listener is declared last and goes first,
    // while the producer would still point to it.
    if (producer) producer->removeCallBackOnProgress(&listener);
  }

  // Plays the operator: presses the button or port that a prompt names and ignores other texts. It
  // runs inside the producer's prompt callback, so the input is already set when the callback
  // returns.
  void operate(const std::string& prompt) {
    const std::string button = "Press Button ";
    const std::string port = "Press Port ";
    // back() needs a prompt that is not empty.
    if (prompt.back() == 's') return;  // a repeated prompt with the time left
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    if (prompt.rfind(button, 0) == 0) {
      std::string name = prompt.substr(button.size());
      const size_t orPort = name.find(" or Port 1");
      // Some prompts offer a port as an alternative. "Press Button Up or Port 1" is cut to "Up",
      // so the operator takes the button.
      if (orPort != std::string::npos) name.resize(orPort);
      // Ports are cleared first, leaving the button as the only active input.
      device->io.portStates = 0;
      device->io.pressOnly(name);
    } else if (prompt.rfind(port, 0) == 0) {
      device->io.pressOnly("");
      // Port numbers start at 1 and bits at 0, so "Press Port 2" sets 1 << 1 = 0x2.
      device->io.portStates = 1u << (std::stoul(prompt.substr(port.size())) - 1);
    }
  }
  // The expected tables hold main steps only, so sub-step reports are left out and the order is
  // kept.
  Reports mainReports() const {
    Reports reports;
    for (const ProgressReport& report : listener.reports) {
      if (!report.isSubStep) reports.push_back(report);
    }
    return reports;
  }

  // Declared first, so the manual clock is constructed before the producer and device and
  // destroyed after them.
  ManualClock clock;
  std::unique_ptr<KVR_ZelDeviceProducer> producer;
  std::unique_ptr<SimProductionDevice> device;
  production_sim::RecordingProductionListener listener;
};

// A fresh bench for each test of each model, with the model's lowest serial number.
class ModelProducers : public ::testing::TestWithParam<ModelCase>, protected ProducerBench {
 protected:
  void SetUp() override { start(GetParam().make); }
  void TearDown() override { stop(); }
};

// Runs both sequences on one device, in the order of production, and requires the reports to match
// exactly, with none missing and none added.
TEST_P(ModelProducers, PostProductionAndTestRunTheModelsSteps) {
  ASSERT_TRUE(producer->postProduction(*device, 0));
  EXPECT_EQ(mainReports(), GetParam().postProduction);
  // The test's reports are compared on their own, so those of the post-production are dropped
  // first.
  listener.reports.clear();
  // Some post-productions end by closing the device and others do not, while testDevice() needs it
  // open.
  if (!device->isOpen()) {
    ASSERT_TRUE(device->open(true));
  }
  ASSERT_TRUE(producer->testDevice(*device)) << lastErrorMessage();
  EXPECT_EQ(mainReports(), GetParam().test);
  // A successful device test closes the device as its last step.
  EXPECT_FALSE(device->isOpen());
}

// The last report has to be that of the broken step, which also shows that no later step was
// started.
TEST_P(ModelProducers, AFailedStepReportsItsTextAndEndsTheSequence) {
  // Models without post-production steps have nothing to break, so only the test half runs for
  // them.
  if (GetParam().breakPost) {
    GetParam().breakPost(*device);
    EXPECT_FALSE(producer->postProduction(*device, 0));
    ASSERT_FALSE(listener.reports.empty());
    EXPECT_EQ(listener.reports.back(), GetParam().postFailure);
  }
  listener.reports.clear();
  if (!device->isOpen()) {
    ASSERT_TRUE(device->open(true));
  }
  // The device still carries the change made by breakPost, so testFailure has to hold with both
  // changes applied.
  GetParam().breakTest(*device);
  EXPECT_FALSE(producer->testDevice(*device));
  ASSERT_FALSE(listener.reports.empty());
  EXPECT_EQ(listener.reports.back(), GetParam().testFailure);
  EXPECT_TRUE(device->isOpen()) << "a failed test leaves the device as it is";
}

// start() leaves the device closed, and testDevice() does not open it: it returns false before the
// first report.
TEST_P(ModelProducers, TestingNeedsAnOpenDevice) {
  EXPECT_FALSE(producer->testDevice(*device));
  EXPECT_TRUE(listener.reports.empty());
}

// A memory size of 0 is how the simulated storage shows a missing card, and post-production then
// asks for one.
void breakCard(SimProductionDevice& device) {
  device.storage.memorySize = 0;
}
// Puts the device clock ten seconds away from the fixed host time, which the clock test does not
// accept.
void breakClock(SimProductionDevice& device) {
  device.rtc.offsetSeconds = 10;
}
// Used for the models whose DMX test sends from port 1 to port 2 and compares what arrives.
void breakLoopback(SimProductionDevice& device) {
  device.corruptedSends = 1000;
}
// The stand-alone facet is needed to write a show, so post-production fails at that step. The
// stand-alone test of the Brane2 models needs the same facet.
void breakShow(SimProductionDevice& device) {
  withhold(device, KVR_InterfaceType_DmxComputedStandAlone);
}
// For the models whose DMX test shows colours and compares no received data. Taking the whole
// facet away is what makes that test fail.
void breakDmx(SimProductionDevice& device) {
  withhold(device, KVR_InterfaceType_DmxIo);
}

// Fills postFailure where breakPost is null, and is never compared.
const ProgressReport NoReport{0, 0, "", false};

// Texts have to match to the character, including the trailing space of "Test Button... " and the
// differences between "1->2", "1->2?" and "1->2 ?". Step numbers and totals are checked as
// reported too: Kelto7A closes at step 4 of 5 in its post-production, Kelto9A at step 2 of 2. A
// few steps, such as the Ethernet test of Kelto7B, have no "OK" report when they succeed.
INSTANTIATE_TEST_SUITE_P(
    Keltos, ModelProducers,
    ::testing::Values(
        ModelCase{"Kelto7A",
                  AtFixedTime<KVR_Kelto7AProducer>::make,
                  main(5, {{0, "Post Production: Open device"},
                           {1, "Post Production: Set Clock"},
                           {2, "Post Production: Check SD is present, and Format"},
                           {3, "Post Production: Write SD CARD"},
                           {4, "Post Production: Close device"}}),
                  main(5, {{0, "Test Clock..."},
                           {0, "Test Clock... OK"},
                           {1, "Test DMX... 1->2?"},
                           {1, "Test DMX... OK"},
                           {2, "Test Stand Alone... Try to change scene"},
                           {3, "Test Button... "},
                           {3, "Test Button... OK"},
                           {4, "Close device"}}),
                  breakCard,
                  {2, 5, "Please insert an SD CARD...", false},
                  breakLoopback,
                  {1, 5, "Test DMX... ERROR", false}},
        ModelCase{"Kelto7B",
                  AtFixedTime<KVR_Kelto7BProducer>::make,
                  main(6, {{0, "Post Production: Open device"},
                           {1, "Post Production: Set Clock"},
                           {2, "Post Production: Check SD is present, and Format"},
                           {3, "Post Production: Write SD CARD"},
                           {4, "Post Production: Check Mac Address"},
                           {5, "Post Production: Close device"}}),
                  main(6, {{0, "Test Clock..."},
                           {0, "Test Clock... OK"},
                           {1, "Test DMX... 1->2?"},
                           {1, "Test DMX... OK"},
                           {2, "Test Stand Alone... Try to change scene"},
                           {3, "Test Ethernet..."},
                           {4, "Test Button... "},
                           {4, "Test Button... OK"},
                           {5, "Close device"}}),
                  breakCard,
                  {2, 6, "Please insert an SD CARD...", false},
                  [](SimProductionDevice& device) { device.ethernet.linkChecks = {}; },
                  {3, 6, "Test Ethernet... ERROR", false}},
        ModelCase{"Kelto8A",
                  AtFixedTime<KVR_Kelto8AProducer>::make,
                  main(3, {{0, "Post Production: Open"},
                           {1, "Post Production: Set Clock"},
                           {2, "Post Production: Write Show"},
                           {3, "Post Production: Close"}}),
                  main(5, {{0, "Test Clock..."},
                           {0, "Test Clock... OK"},
                           {1, "Test DMX... 1->2"},
                           {1, "Test DMX... OK"},
                           {2, "Test Button... "},
                           {2, "Test Button... OK"},
                           {3, "Test Stand Alone... Try to change scene"},
                           {3, "Test Stand Alone... OK"},
                           {4, "Close device"}}),
                  breakShow,
                  {2, 3, "Write memory...ERROR", false},
                  breakClock,
                  {0, 5, "Test Clock... ERROR", false}},
        ModelCase{"Kelto8C",
                  AtFixedTime<KVR_Kelto8CProducer>::make,
                  {},
                  main(2, {{0, "Test DMX... 1->2 ?"}, {0, "Test DMX... OK"}, {1, "Close device"}}),
                  nullptr,
                  NoReport,
                  breakLoopback,
                  {0, 2, "Test DMX... ERROR", false}},
        ModelCase{
            "Kelto9A",
            AtFixedTime<KVR_Kelto9AProducer>::make,
            main(2, {{0, "Post Production: Open"}, {1, "Post Production: Write Show"}, {2, "Post Production: Close"}}),
            main(2, {{0, "Test DMX... Red->Green->Blue ?"},
                     {0, "Test DMX... OK"},
                     {1, "Test Button... "},
                     {1, "Test Button... OK"},
                     {2, "Close device"}}),
            breakShow,
            {1, 2, "Write memory...ERROR", false},
            breakDmx,
            {0, 2, "Test DMX... ERROR", false}},
        ModelCase{
            "Kelto9B",
            AtFixedTime<KVR_Kelto9BProducer>::make,
            main(2, {{0, "Post Production: Open"}, {1, "Post Production: Write Show"}, {2, "Post Production: Close"}}),
            main(2, {{0, "Test DMX... Red->Green->Blue ?"},
                     {0, "Test DMX... OK"},
                     {1, "Test Button... "},
                     {1, "Test Button... OK"},
                     {2, "Close device"}}),
            breakShow,
            {1, 2, "Write memory...ERROR", false},
            [](SimProductionDevice& device) { withhold(device, KVR_InterfaceType_IoPort); },
            {1, 2, "Test Button... ERROR", false}},
        ModelCase{"Kelto9C",
                  AtFixedTime<KVR_Kelto9CProducer>::make,
                  {},
                  main(2, {{0, "Test DMX... Red->Green->Blue ?"}, {0, "Test DMX... OK"}, {1, "Close device"}}),
                  nullptr,
                  NoReport,
                  breakDmx,
                  {0, 2, "Test DMX... ERROR", false}},
        ModelCase{"Kelto9M",
                  AtFixedTime<KVR_Kelto9MProducer>::make,
                  main(2, {{0, "Post Production: Open device"},
                           {0, "Open device...OK"},
                           {1, "Post Production: Write Demo Show"},
                           {1, "Write Demo Show...OK"}}),
                  main(3, {{0, "Test DMX... Red->Green->Blue ?"},
                           {0, "Test DMX... OK"},
                           {1, "Test Buttons Or Ports... "},
                           {1, "Test Buttons Or Ports... OK"},
                           {2, "Close device"}}),
                  breakShow,
                  {1, 2, "Write Demo Show...ERROR", false},
                  [](SimProductionDevice& device) { device.io.portMask = 0; },
                  {1, 3, "Test Buttons Or Ports... ERROR", false}},
        ModelCase{
            "Kelto9S",
            AtFixedTime<KVR_Kelto9SProducer>::make,
            main(2,
                 {{0, "Post Production: Open device"}, {0, "Open device...OK"}, {1, "Post Production: Write No Show"}}),
            main(3, {{0, "Test DMX... Red->Green->Blue ?"},
                     {0, "Test DMX... OK"},
                     {1, "Test Button... "},
                     {1, "Test Button... OK"},
                     {2, "Close device"}}),
            breakShow,
            {1, 2, "Write memory...ERROR", false},
            [](SimProductionDevice& device) { withhold(device, KVR_InterfaceType_IoPort); },
            {1, 3, "Test Button... ERROR", false}},
        ModelCase{"Kelto10A",
                  AtFixedTime<KVR_Kelto10AProducer>::make,
                  main(11, {{0, "Post Production: Open"},
                            {1, "Post Production: Set Clock"},
                            {2, "Post Production: Write Touch"},
                            {3, "Post Production: Wait ESP82xx ready "},
                            {4, "Post Production: Set default configuration to ESP82xx"},
                            {5, "Post Production: Wait ESP82xx ready "},
                            {6, "Post Production: set dual mode "},
                            {7, "Post Production: Configure Autoconnect AP "},
                            {8, "Post Production: Write Show"},
                            {9, "Post Production: restart"},
                            {10, "Post Production: close"}}),
                  main(4, {{0, "Test DMX... 1->2?"},
                           {0, "Test DMX... OK"},
                           {1, "Test Clock..."},
                           {1, "Test Clock... OK"},
                           {2, "Test Button... "},
                           {2, "Test Button... OK"},
                           {3, "Close device"}}),
                  [](SimProductionDevice& device) { device.peripherals[0].updateSucceeds = false; },
                  {2, 11, "Update Peripheral...ERROR", false},
                  breakLoopback,
                  {0, 4, "Test DMX... ERROR", false}}),
    [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

// The stand-alone step has no "OK" report here, so the button test follows it directly.
const Reports Brane2Test = main(4, {{0, "Test DMX... Red->Green->Blue ?"},
                                    {0, "Test DMX... OK"},
                                    {1, "Test Stand Alone... Try to change scene"},
                                    {2, "Test Button... "},
                                    {2, "Test Button... OK"},
                                    {3, "Close device"}});

// The three Brane2 models are produced alike.
ModelCase brane2Case(const char* name, KVR_ZelDeviceProducer::Factory make) {
  // Withholding the one stand-alone facet breaks both sequences. Post-production stops at writing
  // the show, step 1 of 2, and the test stops at step 1 of 4, after its DMX step has passed.
  return ModelCase{
      name,
      make,
      main(2, {{0, "Post Production: Open"}, {1, "Post Production: Write Show"}, {2, "Post Production: Close"}}),
      Brane2Test,
      breakShow,
      {1, 2, "Write memory...ERROR", false},
      [](SimProductionDevice& device) { withhold(device, KVR_InterfaceType_DmxComputedStandAlone); },
      {1, 4, "Test Stand Alone... ERROR", false}};
}

// Same matching rules as for the Keltos. Brane4A shows a failure without an error text: when the
// restart fails, the step's own announcement stays the last report. Brane3A reports a DHCP release
// that the device does not support as ignored and goes on to close the device. Brane5A counts to
// 12 although its last step is 10, and Kelto10A reports the same steps with a total of 11.
INSTANTIATE_TEST_SUITE_P(
    Branes, ModelProducers,
    ::testing::Values(ModelCase{"Brane1A",
                                AtFixedTime<KVR_Brane1AProducer>::make,
                                main(5, {{0, "Post Production: Open device"},
                                         {1, "Post Production: Set Clock"},
                                         {2, "Post Production: Check SD is present, and Format"},
                                         {3, "Post Production: Write SD CARD"},
                                         {4, "Post Production: Close device"}}),
                                main(4, {{0, "Test Clock..."},
                                         {0, "Test Clock... OK"},
                                         {1, "Test DMX... 1->2?"},
                                         {1, "Test DMX... OK"},
                                         {2, "Test Stand Alone... Try to change scene"},
                                         {3, "Close device"}}),
                                breakShow,
                                {3, 5, "Write SD CARD...ERROR", false},
                                breakLoopback,
                                {1, 4, "Test DMX... ERROR", false}},
                      // Below serial 653001: no peripheral step (index 3 stays unused).
                      ModelCase{"Brane3A",
                                AtFixedTime<KVR_Brane3AProducer>::make,
                                main(7, {{0, "Post Production: Open device"},
                                         {1, "Post Production: Set Clock"},
                                         {2, "Post Production: Check SD is present, and Format"},
                                         {4, "Post Production: Set Capsens"},
                                         {5, "Post Production: Write SD CARD"},
                                         {6, "Post Production: Check Mac Address"},
                                         {7, "Post Production: Close device"}}),
                                main(5, {{0, "Test Clock..."},
                                         {0, "Test Clock... OK"},
                                         {1, "Test DMX... Red->Green->Blue ?"},
                                         {1, "Test DMX... OK"},
                                         {2, "Test Ethernet..."},
                                         {2, "Test Ethernet... OK"},
                                         {3, "Test Button... "},
                                         {3, "Test Button... OK"},
                                         {4, "Release DHCP... "},
                                         {4, "Release DHCP... not supported (ignored)"},
                                         {5, "Close device"}}),
                                [](SimProductionDevice& device) { device.ethernet.macModifiable = false; },
                                {6, 7, "Check Mac Address... ERROR", false},
                                [](SimProductionDevice& device) { device.ethernet.linkChecks = {}; },
                                {2, 5, "Test Ethernet... ERROR", false}},
                      ModelCase{"Brane1B",
                                AtFixedTime<KVR_Brane1BProducer>::make,
                                main(5, {{0, "Post Production: Open device"},
                                         {1, "Post Production: Set Clock"},
                                         {2, "Post Production: Check SD is present, and Format"},
                                         {3, "Post Production: Write SD CARD"},
                                         {4, "Post Production: Close device"}}),
                                main(6, {{0, "Test Clock..."},
                                         {0, "Test Clock... OK"},
                                         {1, "Test DMX... RED->GREEN->BLUE?"},
                                         {1, "Test DMX... OK"},
                                         {2, "Test Stand Alone... Try to change scene"},
                                         {3, "Test Ethernet..."},
                                         {4, "Close device"}}),
                                breakShow,
                                {3, 5, "Write SD CARD...ERROR", false},
                                breakClock,
                                {0, 6, "Test Clock... ERROR", false}},
                      brane2Case("Brane2A", AtFixedTime<KVR_Brane2AProducer>::make),
                      brane2Case("Brane2B", AtFixedTime<KVR_Brane2BProducer>::make),
                      brane2Case("Brane2C", AtFixedTime<KVR_Brane2CProducer>::make),
                      ModelCase{"Brane4A",
                                AtFixedTime<KVR_Brane4AProducer>::make,
                                main(4, {{0, "Post Production: Open"},
                                         {1, "Post Production: Write Show"},
                                         {2, "Post Production: Write Touch"},
                                         {3, "Post Production: restart"},
                                         {4, "Post Production: close"}}),
                                main(4, {{0, "Test DMX... Red->Green->Blue ?"},
                                         {0, "Test DMX... OK"},
                                         {1, "Test Stand Alone... Try to change scene"},
                                         {2, "Test Button... "},
                                         {2, "Test Button... OK"},
                                         {3, "Close device"}}),
                                [](SimProductionDevice& device) { device.restartFails = true; },
                                {3, 4, "Post Production: restart", false},
                                [](SimProductionDevice& device) { withhold(device, KVR_InterfaceType_IoPort); },
                                {2, 4, "Test Button... ERROR", false}},
                      ModelCase{"Brane5A",
                                AtFixedTime<KVR_Brane5AProducer>::make,
                                main(12, {{0, "Post Production: Open"},
                                          {1, "Post Production: Set Clock"},
                                          {2, "Post Production: Write Touch"},
                                          {3, "Post Production: Wait ESP82xx ready "},
                                          {4, "Post Production: Set default configuration to ESP82xx"},
                                          {5, "Post Production: Wait ESP82xx ready "},
                                          {6, "Post Production: set dual mode "},
                                          {7, "Post Production: Configure Autoconnect AP "},
                                          {8, "Post Production: Write Show"},
                                          {9, "Post Production: restart"},
                                          {10, "Post Production: close"}}),
                                main(4, {{0, "Test DMX... Red->Green->Blue ?"},
                                         {0, "Test DMX... OK"},
                                         {1, "Test Clock..."},
                                         {1, "Test Clock... OK"},
                                         {2, "Test Button... "},
                                         {2, "Test Button... OK"},
                                         {3, "Close device"}}),
                                [](SimProductionDevice& device) { withhold(device, KVR_InterfaceType_Rtc); },
                                {1, 12, "Set Clock...ERROR", false},
                                breakClock,
                                {1, 4, "Test Clock... ERROR", false}},
                      ModelCase{"Pomel1A",
                                AtFixedTime<KVR_Pomel1AProducer>::make,
                                main(3, {{0, "Post Production: Open"},
                                         {1, "Post Production: Write No Show"},
                                         {2, "Post Production: restart"},
                                         {3, "Post Production: close"}}),
                                main(4, {{0, "Test DMX... Red->Green->Blue ?"},
                                         {0, "Test DMX... OK"},
                                         {1, "Test Button... "},
                                         {1, "Test Button... OK"},
                                         {2, "Close device"}}),
                                breakShow,
                                {1, 3, "Write memory...ERROR", false},
                                [](SimProductionDevice& device) { withhold(device, KVR_InterfaceType_IoPort); },
                                {1, 4, "Test Button... ERROR", false}}),
    [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A model's type id and serial range.
struct ModelRange {
  // The type id a device shows up with. It can be above or below the produced one: 0 leads to 12,
  // but 22 leads to 21.
  KVR_DeviceTypeId lookedUp;
  // The type id the producer reports as its product. Several looked-up ids may lead to the same
  // one, as 44 and 45 both lead to 46.
  KVR_DeviceTypeId produced;
  // Both ends of the range are valid serial numbers.
  unsigned int minSerial;
  unsigned int maxSerial;
};

// For type 12 the serials 100001 and 107000 are accepted, while 100000 and 107001 are refused. The
// latter is already the first serial of type 14, so an end that is off by one would let two models
// share a number.
TEST(ModelProducerTable, EachModelProducesItsTypeInItsSerialRange) {
  const std::vector<ModelRange> models = {
      {0, 12, 100001, 107000},  {11, 12, 100001, 107000}, {13, 14, 107001, 131500}, {17, 18, 250001, 305000},
      {19, 20, 150001, 175000}, {22, 21, 350001, 357974}, {24, 23, 340001, 379000}, {26, 25, 750001, 771000},
      {50, 51, 379001, 420000}, {52, 53, 771001, 800000}, {56, 57, 175001, 210000}, {32, 31, 1001, 7000},
      {34, 33, 20001, 45000},   {36, 35, 450001, 454000}, {38, 37, 550001, 555000}, {40, 39, 454001, 470000},
      {42, 41, 650001, 685000}, {48, 49, 560001, 564000}, {54, 55, 600001, 610000}, {44, 46, 800001, 900000},
      {45, 46, 800001, 900000},
  };
  for (const ModelRange& model : models) {
    SCOPED_TRACE(model.produced);
    // A device that already has its produced type id must lead to the same producer as one that
    // does not, so both ids are looked up.
    for (KVR_DeviceTypeId typeId : {model.lookedUp, model.produced}) {
      // The look-up hands over a new object, which the test owns and deletes.
      std::unique_ptr<KVR_ZelDeviceProducer> producer(KVR_ZelDeviceProducer::getProducerForDevice(typeId));
      ASSERT_NE(producer, nullptr) << typeId;
      EXPECT_EQ(producer->getProducedDeviceTypeId(), model.produced);
      EXPECT_TRUE(producer->isSerialNumberValid(model.minSerial));
      EXPECT_TRUE(producer->isSerialNumberValid(model.maxSerial));
      EXPECT_FALSE(producer->isSerialNumberValid(model.minSerial - 1));
      EXPECT_FALSE(producer->isSerialNumberValid(model.maxSerial + 1));
    }
  }
}

// Every produced type once, in the order of the type ids that lead to it;
// the Kelto7A from any of the type ids below the Kelto7B's.
TEST(ModelProducerTable, TheNineteenProducedTypesAreListedOnce) {
  const std::vector<KVR_DeviceTypeId> expected = {12, 14, 18, 20, 21, 23, 25, 31, 33, 35,
                                                  37, 39, 41, 46, 49, 51, 53, 55, 57};
  // Types reached from several ids, such as 12 or 46, must appear once only. Adding a model means
  // extending this list as well as the range table above.
  EXPECT_EQ(KVR_ZelDeviceProducer::getSupportedProducedDevicesIds(), expected);
  // The loop includes 12, the produced type itself. From 13 on the look-up leads to the next
  // producer.
  for (KVR_DeviceTypeId typeId = 0; typeId <= 12; ++typeId) {
    std::unique_ptr<KVR_ZelDeviceProducer> producer(KVR_ZelDeviceProducer::getProducerForDevice(typeId));
    EXPECT_NE(dynamic_cast<KVR_Kelto7AProducer*>(producer.get()), nullptr) << typeId;
  }
}

}  // namespace

namespace {

// An id without a producer gives a null pointer, which callers have to expect. The ids are gaps
// between those of the range table, plus 58, just above its highest.
TEST(ModelProducerTable, ModelsNotProducedHereHaveNoProducer) {
  for (KVR_DeviceTypeId typeId : {15, 16, 27, 30, 43, 47, 58}) {
    std::unique_ptr<KVR_ZelDeviceProducer> producer(KVR_ZelDeviceProducer::getProducerForDevice(typeId));
    EXPECT_EQ(producer, nullptr) << typeId;
  }
}

}  // namespace

namespace {

// Does not call start() in a SetUp(), because the tests pick the serial number and the device
// settings themselves.
class Brane3AProducer : public ::testing::Test, protected ProducerBench {
 protected:
  void TearDown() override { stop(); }
  // Tells whether a main step was announced at this position. Sub-step reports with the same
  // number do not count.
  bool reported(unsigned int step) const {
    for (const ProgressReport& report : mainReports()) {
      if (report.step == step) return true;
    }
    return false;
  }
};

// The touch keys are sensitive from 653001 on; the peripheral firmware is
// written from 656001 on, and below that its position stays unused.
TEST_F(Brane3AProducer, SerialNumberDecidesTouchKeySensitivityAndPeripheralStep) {
  struct Case {
    uint32_t serial;
    bool highSense;
    bool peripheral;
  };
  // The first and last serials are the ends of the model's range, and the others sit on either
  // side of the two limits. The serials without the peripheral step come first on purpose: start()
  // does not clear the listener, so a report at step 3 would still be found in the later rounds.
  for (const Case& c : std::vector<Case>{{650001, false, false},
                                         {653000, false, false},
                                         {653001, true, false},
                                         {656000, true, false},
                                         {656001, true, true},
                                         {685000, true, true}}) {
    SCOPED_TRACE(c.serial);
    stop();
    start(AtFixedTime<KVR_Brane3AProducer>::make, c.serial);
    // Preset to the opposite of what is expected, so post-production has to change the setting.
    device->highSense = !c.highSense;
    ASSERT_TRUE(producer->postProduction(*device, 0)) << lastErrorMessage();
    // Comparing the whole list also requires that the settings are stored exactly once.
    EXPECT_EQ(device->stores, (std::vector<SimProductionDevice::Store>{{true, c.highSense}}));
    EXPECT_EQ(device->updated, c.peripheral ? std::vector<std::string>{"Touch"} : std::vector<std::string>{});
    EXPECT_EQ(reported(3), c.peripheral);
    // The close step keeps position 7 of 7 whether or not the peripheral step ran.
    EXPECT_EQ(mainReports().back(), (ProgressReport{7, 7, "Post Production: Close device", false}));
  }
}

// Two ways for the same step to fail. Without the setting, the step ends in
// KVR_Error_InternalError and tries no store. With it, one store is attempted and its failure
// gives KVR_Error_CommunicationError. Both end with the same report at step 4 of 7.
TEST_F(Brane3AProducer, TouchKeyStepFailsWithoutTheSettingOrItsStore) {
  for (bool withItem : {false, true}) {
    SCOPED_TRACE(withItem);
    stop();
    start(AtFixedTime<KVR_Brane3AProducer>::make);
    device->withHighSense = withItem;
    // The store fails only in the round where the setting exists, as the other round never gets
    // that far.
    device->storeFails = withItem;
    EXPECT_FALSE(producer->postProduction(*device, 0));
    EXPECT_EQ(KVR_Object::getLastError(), withItem ? KVR_Error_CommunicationError : KVR_Error_InternalError);
    EXPECT_EQ(listener.reports.back(), (ProgressReport{4, 7, "Set Capsens...ERROR", false}));
    EXPECT_EQ(device->stores.size(), withItem ? 1u : 0u);
    // The show is written at step 5, after the touch keys, so no stand-alone operation may have
    // happened.
    EXPECT_TRUE(device->standAlone.operations.empty()) << "nothing after the failed step";
  }
}

// Leaves start() to the test, which runs two producers in turn, and only detaches the listener at
// the end.
class WifiModelProducer : public ::testing::Test, protected ProducerBench {
 protected:
  void TearDown() override { stop(); }
};

// A build without the generic Wi-Fi default password: the post-production of
// the models with Wi-Fi stops right after the open, with 19 naming the
// setting, before it sets the clock, writes a peripheral, configures the
// module or writes a show.
TEST_F(WifiModelProducer, WithoutTheDefaultPasswordNothingIsWritten) {
  struct Case {
    KVR_ZelDeviceProducer::Factory make;
    unsigned int total;
  };
  for (const Case& c :
       {Case{AtFixedTime<KVR_Kelto10AProducer>::make, 11}, Case{AtFixedTime<KVR_Brane5AProducer>::make, 12}}) {
    stop();
    // The final check compares the complete list of main reports, so those of the previous model
    // have to go.
    listener.reports.clear();
    start(c.make);
    SCOPED_TRACE(producer->getMinSerialNumber());
    // A scoped object that lives until the end of the iteration, so it covers both the run and the
    // check of the error below.
    testpasswords::Missing missing(KVR_DefaultPasswords::WifiAccessPoint);
    EXPECT_FALSE(producer->postProduction(*device, 1));
    EXPECT_TRUE(testpasswords::failedForMissing(KVR_DefaultPasswords::WifiAccessPoint));
    EXPECT_TRUE(device->rtc.written.empty());
    EXPECT_TRUE(device->updated.empty());
    EXPECT_TRUE(device->wifi.calls.empty());
    EXPECT_TRUE(device->standAlone.operations.empty());
    // The open is the one step reported, with the model's own total: 11 for Kelto10A and 12 for
    // Brane5A.
    EXPECT_EQ(mainReports(), main(c.total, {{0, "Post Production: Open"}}));
  }
}

// Counterpart of the Brane3A case in the table, where the release is unsupported. Here the device
// can do it, so exactly one release is expected and the step reports "OK".
TEST_F(Brane3AProducer, ReleasesDhcpWhereTheDeviceCan) {
  start(AtFixedTime<KVR_Brane3AProducer>::make);
  device->ethernet.dhcpReleaseSupported = true;
  ASSERT_TRUE(device->open(true));
  ASSERT_TRUE(producer->testDevice(*device)) << lastErrorMessage();
  EXPECT_EQ(device->ethernet.dhcpReleases, 1);
  const Reports reports = mainReports();
  // Guards the index below: with fewer than two reports, size() - 2 would wrap around, as it is
  // unsigned.
  ASSERT_GE(reports.size(), 2u);
  // The release is the report before the last, because closing the device follows it.
  EXPECT_EQ(reports[reports.size() - 2], (ProgressReport{4, 5, "Release DHCP... OK", false}));
}

}  // namespace
