#include <algorithm>
#include <cstring>

#include "kavrone/zel/models/brane2/KVR_Brane2.h"

namespace {

using P = KVR_Brane2Program;
constexpr uint32_t HoldTimeOffset = P::HoldTimeOffset;

constexpr uint8_t X = 0xFF;  // no transition
constexpr uint32_t RowLength = 20;
constexpr uint32_t TransitionRows = 5;
constexpr uint32_t TableEntries = 7;  // the rest of a row is all X
constexpr uint32_t TimingRowA = 100;
constexpr uint32_t TimingRowB = 140;

// Entries 0 to 6 of the five transition rows of each template row.
constexpr uint8_t Templates[P::TemplateCount][TransitionRows][TableEntries] = {
    {{2, 0, 1, 0, 1, 2, X}, {3, 4, 5, 0, 1, 2, X}, {0, 1, 2, 0, 1, 2, X}, {0, 1, 2, 0, 1, 2, X}, {3, 4, 5, 0, 1, 2, X}},
    {{2, 0, 1, X, X, X, X}, {0, 1, 2, X, X, X, X}, {0, 1, 2, X, X, X, X}, {0, 1, 2, X, X, X, X}, {0, 1, 2, X, X, X, X}},
    {{2, X, 0, 0, X, 2, X}, {3, X, 5, 0, X, 2, X}, {0, X, 2, 0, X, 2, X}, {0, X, 2, 0, X, 2, X}, {3, X, 5, 0, X, 2, X}},
    {{2, X, 0, 0, X, 2, X}, {0, X, 2, 0, X, 2, X}, {0, X, 2, 0, X, 2, X}, {0, X, 2, 0, X, 2, X}, {3, X, 5, 0, X, 2, X}},
    {{X, 2, 1, X, 1, 2, X}, {X, 4, 5, X, 1, 2, X}, {X, 1, 2, X, 1, 2, X}, {X, 1, 2, X, 1, 2, X}, {X, 4, 5, X, 1, 2, X}},
    {{X, 2, 1, X, X, X, X}, {X, 1, 2, X, X, X, X}, {X, 1, 2, X, X, X, X}, {X, 1, 2, X, X, X, X}, {X, 1, 2, X, X, X, X}},
    {{X, X, 2, X, X, 2, X}, {X, X, 5, X, X, 2, X}, {X, X, 2, X, X, 2, X}, {X, X, 2, X, X, 2, X}, {X, X, 5, X, X, 2, X}},
    {{X, X, 2, X, X, 2, X}, {X, X, 2, X, X, 2, X}, {X, X, 2, X, X, 2, X}, {X, X, 2, X, X, 2, X}, {X, X, 5, X, X, 2, X}},
    {{1, 0, X, 0, 1, 2, X}, {3, 4, X, 0, 1, 2, X}, {0, 1, X, 0, 1, 2, X}, {0, 1, X, 0, 1, 2, X}, {3, 4, X, 0, 1, 2, X}},
    {{1, 0, X, X, X, X, X}, {0, 1, X, X, X, X, X}, {0, 1, X, X, X, X, X}, {0, 1, X, X, X, X, X}, {0, 1, X, X, X, X, X}},
    {{0, X, X, 0, X, X, X}, {3, X, X, 0, X, X, X}, {0, X, X, 0, X, X, X}, {0, X, X, 0, X, X, X}, {3, X, X, 0, X, X, X}},
    {{0, X, X, 0, X, 2, X}, {0, X, X, 0, X, 2, X}, {0, X, X, 0, X, 2, X}, {0, X, X, 0, X, 2, X}, {3, X, X, 0, X, 2, X}},
    {{X, 1, X, X, 1, 2, X}, {X, 4, X, X, 1, 2, X}, {X, 1, X, X, 1, 2, X}, {X, 1, X, X, 1, 2, X}, {X, 4, X, X, 1, 2, X}},
    {{X, 1, X, X, X, X, X}, {X, 1, X, X, X, X, X}, {X, 1, X, X, X, X, X}, {X, 1, X, X, X, X, X}, {X, 1, X, X, X, X, X}},
    {{X, X, X, 3, X, X, X}, {X, X, X, 3, X, X, X}, {X, X, X, 3, X, X, X}, {X, X, X, 3, X, X, X}, {X, X, X, 3, X, X, X}},
    {{0, 1, 2, 3, 4, 5, 7}, {0, 1, 2, 3, 4, 5, 7}, {0, 1, 2, 3, 4, 5, 7}, {0, 1, 2, 0, 4, 5, 7}, {0, 1, 5, 0, 4, 5, 7}},
};

void putU16(uint8_t* at, uint16_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}

uint16_t getU16(const uint8_t* at) {
  return uint16_t(at[0] | at[1] << 8);
}

// The timing rows and the zero rows between them: the same in every
// template row.
void putTimings(uint8_t* region) {
  std::memset(region + TimingRowA, 0, HoldTimeOffset - TimingRowA);
  const uint16_t rowA[] = {500, 800, 500};
  const uint16_t rowB[] = {10, 800, 30};
  for (int i = 0; i < 3; ++i) {
    putU16(region + TimingRowA + 2 * i, rowA[i]);
    putU16(region + TimingRowB + 2 * i, rowB[i]);
  }
}

}  // namespace

uint32_t KVR_Brane2Program::templateIndex(const KVR_Brane2ButtonState& state) {
  return (state.onOffAction == KVR_Brane2ButtonState::Disabled ? 1u : 0u) | (state.sceneModeEnabled ? 0u : 2u) |
         (state.dimmerModeEnabled ? 0u : 4u) | (state.colorModeEnabled ? 0u : 8u);
}

void KVR_Brane2Program::copyTemplate(uint32_t index, uint8_t* region) {
  index %= TemplateCount;
  for (uint32_t row = 0; row < TransitionRows; ++row) {
    uint8_t* at = region + row * RowLength;
    std::fill(at, at + RowLength, X);
    std::copy(Templates[index][row], Templates[index][row] + TableEntries, at);
  }
  putTimings(region);
  putU16(region + FlagsOffset, uint16_t(index));
}

void KVR_Brane2Program::encode(const KVR_Brane2ButtonState& state, uint8_t portFunction, uint8_t* region) {
  copyTemplate(templateIndex(state), region);
  const bool lastMode = state.switchOnMode == KVR_Brane2ButtonState::LastMode;
  const uint8_t switchOn = uint8_t(state.switchOnMode);
  if (!lastMode) {
    // Switching on from any off state enters the chosen mode.
    for (uint32_t row : {0u, 40u, 60u}) std::fill(region + row + 3, region + row + 6, switchOn);
  }
  if (state.onOffAction == KVR_Brane2ButtonState::ShortTouch ||
      state.modeChangeAction == KVR_Brane2ButtonState::TouchAndHold) {
    putU16(region + FlagsOffset, uint16_t(getU16(region + FlagsOffset) | ExchangedFlag));
    std::swap_ranges(region, region + 3, region + RowLength);
  }
  uint8_t* port = region + 4 * RowLength;
  switch (portFunction) {
    case P::PortDisabled:
    case P::PortNext:
    case P::Port1:
      for (uint8_t k = 0; k < RowLength; ++k) port[k] = k;
      break;
    case P::PortOn:
      for (uint8_t k = 0; k < 3; ++k) port[k] = lastMode ? k : switchOn;
      break;
    case P::PortOff:
      for (uint8_t k = 0; k < 3; ++k) port[3 + k] = uint8_t(3 + k);
      break;
    default:
      break;
  }
  putU16(region + PowerUpOffset, uint16_t(state.powerUpMode));
}

namespace {

// Whether the flags word is a template row, exchanged or not.
bool isTemplateFlags(uint16_t flags) {
  return flags < 0x10 || (flags >= 0x40 && flags <= 0x4F);
}

// The switch-on mode the off-state entries of row 3 stand for.
int32_t switchOnModeOf(const uint8_t* region) {
  const uint8_t* offStates = region + 63;
  auto all = [offStates](uint8_t mode) { return offStates[0] == mode && offStates[1] == mode && offStates[2] == mode; };
  if (all(1)) return KVR_Brane2ButtonState::Scene;
  if (all(2)) return KVR_Brane2ButtonState::Color;
  if (all(0)) return KVR_Brane2ButtonState::Dimmer;
  return KVR_Brane2ButtonState::LastMode;
}

}  // namespace

void KVR_Brane2Program::encode(const KVR_Brane2BButtonState& state, uint8_t* region) {
  const uint32_t index = (state.offModeEnabled ? 0u : 1u) | (state.sceneModeEnabled ? 0u : 2u) |
                         (state.dimmerModeEnabled ? 0u : 4u) | (state.colorModeEnabled ? 0u : 8u);
  copyTemplate(index, region);
  if (state.switchOnMode != KVR_Brane2ButtonState::LastMode) {
    for (uint32_t row : {0u, 20u, 40u, 60u}) std::fill(region + row + 3, region + row + 6, uint8_t(state.switchOnMode));
  }
  putU16(region + PowerUpOffset, uint16_t(state.powerUpMode));
}

void KVR_Brane2Program::decode(const uint8_t* region, KVR_Brane2BButtonState& state) {
  const uint16_t flags = getU16(region + FlagsOffset);
  if (isTemplateFlags(flags)) {
    state.offModeEnabled = (flags & 1) == 0;
    state.sceneModeEnabled = (flags & 2) == 0;
    state.dimmerModeEnabled = (flags & 4) == 0;
    state.colorModeEnabled = (flags & 8) == 0;
    state.switchOnMode = switchOnModeOf(region);
  }
  state.powerUpMode = getU16(region + PowerUpOffset);
}

void KVR_Brane2Program::decode(const uint8_t* region, KVR_Brane2ButtonState& state) {
  const uint16_t flags = getU16(region + FlagsOffset);
  if (isTemplateFlags(flags)) {
    const bool exchanged = (flags & ExchangedFlag) != 0;
    state.onOffAction = (flags & 1)
                            ? KVR_Brane2ButtonState::Disabled
                            : (exchanged ? KVR_Brane2ButtonState::ShortTouch : KVR_Brane2ButtonState::TouchAndHold);
    const uint16_t modes = flags & 0x0E;
    const bool oneMode = modes == 0x0C || modes == 0x0A || modes == 0x06;
    state.modeChangeAction =
        oneMode ? KVR_Brane2ButtonState::Disabled
                : (exchanged ? KVR_Brane2ButtonState::TouchAndHold : KVR_Brane2ButtonState::ShortTouch);
    state.sceneModeEnabled = (flags & 2) == 0;
    state.dimmerModeEnabled = (flags & 4) == 0;
    state.colorModeEnabled = (flags & 8) == 0;
    state.switchOnMode = switchOnModeOf(region);
  }
  state.powerUpMode = getU16(region + PowerUpOffset);
}
