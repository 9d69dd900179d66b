#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "kavrone/zel/models/brane2/KVR_Brane2.h"

namespace {

using State = KVR_Brane2ButtonState;
using program = KVR_Brane2Program;
using Region = std::array<uint8_t, program::Size>;

constexpr uint8_t X = 0xFF;

std::vector<uint8_t> bytes(const Region& region, size_t offset, size_t count) {
  return std::vector<uint8_t>(region.begin() + offset, region.begin() + offset + count);
}

uint16_t u16(const Region& region, size_t offset) {
  return uint16_t(region[offset] | region[offset + 1] << 8);
}

Region encoded(const State& state, uint8_t port) {
  Region region;
  region.fill(0xAA);
  program::encode(state, port, region.data());
  return region;
}

// The encoder's cases, each checked on the bytes a device would run.
TEST(Brane2ButtonProgramTest, EncodingFollowsTheButtonState) {
  State defaults;  // "Touch and Hold", "Short Touch", all modes, "last Mode", power-up Scene
  Region region = encoded(defaults, program::PortToggle);
  EXPECT_EQ(bytes(region, 0, 8), (std::vector<uint8_t>{2, 0, 1, 0, 1, 2, X, X}));
  EXPECT_EQ(bytes(region, 20, 7), (std::vector<uint8_t>{3, 4, 5, 0, 1, 2, X}));
  EXPECT_EQ(bytes(region, 80, 7), (std::vector<uint8_t>{3, 4, 5, 0, 1, 2, X})) << "toggle keeps the template";
  EXPECT_EQ(region[99], X);
  EXPECT_EQ(bytes(region, 100, 6), (std::vector<uint8_t>{0xF4, 0x01, 0x20, 0x03, 0xF4, 0x01}));
  EXPECT_EQ(bytes(region, 140, 6), (std::vector<uint8_t>{10, 0, 0x20, 0x03, 30, 0}));
  EXPECT_EQ(region[120], 0);
  EXPECT_EQ(u16(region, program::FlagsOffset), 0);
  EXPECT_EQ(u16(region, program::PowerUpOffset), 1);
  EXPECT_EQ(u16(region, program::HoldTimeOffset), 0xAAAA) << "the hold time is the changer's";

  State exchanged = defaults;
  exchanged.onOffAction = State::ShortTouch;
  exchanged.modeChangeAction = State::TouchAndHold;
  region = encoded(exchanged, program::PortToggle);
  EXPECT_EQ(u16(region, program::FlagsOffset), 0x40);
  EXPECT_EQ(bytes(region, 0, 3), (std::vector<uint8_t>{3, 4, 5}));
  EXPECT_EQ(bytes(region, 20, 3), (std::vector<uint8_t>{2, 0, 1}));

  State color = defaults;
  color.switchOnMode = State::Color;
  region = encoded(color, program::PortToggle);
  for (size_t at : {3u, 43u, 63u}) EXPECT_EQ(bytes(region, at, 3), (std::vector<uint8_t>{2, 2, 2})) << at;
  State back;
  back.switchOnMode = State::LastMode;
  program::decode(region.data(), back);
  EXPECT_EQ(back.switchOnMode, State::Color);

  struct Port {
    uint8_t function;
    std::vector<uint8_t> row4;
  } const ports[] = {
      {program::PortOff, {3, 4, 5, 3, 4, 5, X}},
      {program::PortOn, {0, 1, 2, 0, 1, 2, X}},
      {program::Port1, {0, 1, 2, 3, 4, 5, 6}},
      {program::PortNextOff, {3, 4, 5, 0, 1, 2, X}},
  };
  for (const Port& port : ports) {
    region = encoded(defaults, port.function);
    EXPECT_EQ(bytes(region, 80, 7), port.row4) << int(port.function);
  }
  region = encoded(color, program::PortOn);
  EXPECT_EQ(bytes(region, 80, 3), (std::vector<uint8_t>{2, 2, 2})) << "turn on enters the switch-on mode";
  region = encoded(defaults, program::Port1);
  EXPECT_EQ(region[99], 19);

  State dimmerOnly = defaults;
  dimmerOnly.sceneModeEnabled = dimmerOnly.colorModeEnabled = false;
  EXPECT_EQ(program::templateIndex(dimmerOnly), 10u);
  region = encoded(dimmerOnly, program::PortToggle);
  EXPECT_EQ(bytes(region, 0, 4), (std::vector<uint8_t>{0, X, X, 0}));
  EXPECT_EQ(u16(region, program::FlagsOffset), 10);
}

// Decoding: the template flags give the actions and modes, the exchange bit
// swaps the actions, any other flags word only the power-up mode.
TEST(Brane2ButtonProgramTest, DecodingReadsTheFlagsWord) {
  struct Case {
    uint16_t flags;
    int32_t onOff;
    int32_t modeChange;
    bool scene, dimmer, color;
  } const cases[] = {
      {0x00, State::TouchAndHold, State::ShortTouch, true, true, true},
      {0x40, State::ShortTouch, State::TouchAndHold, true, true, true},
      {0x0A, State::TouchAndHold, State::Disabled, false, true, false},
      {0x41, State::Disabled, State::TouchAndHold, true, true, true},
      {0x0E, State::TouchAndHold, State::ShortTouch, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Region region{};
    region[program::FlagsOffset] = uint8_t(c.flags);
    region[program::PowerUpOffset] = 4;
    State state;
    program::decode(region.data(), state);
    EXPECT_EQ(state.onOffAction, c.onOff);
    EXPECT_EQ(state.modeChangeAction, c.modeChange);
    EXPECT_EQ(state.sceneModeEnabled, c.scene);
    EXPECT_EQ(state.dimmerModeEnabled, c.dimmer);
    EXPECT_EQ(state.colorModeEnabled, c.color);
    EXPECT_EQ(state.switchOnMode, State::Dimmer) << "off-state entries all 0";
    EXPECT_EQ(state.powerUpMode, 4);
  }
  Region foreign{};
  foreign[program::FlagsOffset] = 0x20;
  foreign[program::PowerUpOffset] = 2;
  State state;
  state.onOffAction = State::Disabled;
  state.sceneModeEnabled = false;
  program::decode(foreign.data(), state);
  EXPECT_EQ(state.onOffAction, State::Disabled);
  EXPECT_FALSE(state.sceneModeEnabled);
  EXPECT_EQ(state.switchOnMode, State::LastMode);
  EXPECT_EQ(state.powerUpMode, 2);
}

}  // namespace
