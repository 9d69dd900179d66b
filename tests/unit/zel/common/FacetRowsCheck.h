#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kavrone/zel/common/KVR_ModelFacts.h"

// Each kind once, with its condition, firmware gate, answer below the gate
// and its needs (asynchronous transfers, channels in the stand-alone
// limits, the model's own test); no other row. For USB and network rows
// alike.
inline void expectFacets(const KVR_FacetSet& set, const std::vector<KVR_FacetRow>& rows, KVR_FacetRest rest) {
  EXPECT_EQ(set.rows.size(), rows.size());
  for (const KVR_FacetRow& expected : rows) {
    SCOPED_TRACE(int(expected.type));
    const auto same = [&](const KVR_FacetRow& row) { return row.type == expected.type; };
    ASSERT_EQ(std::count_if(set.rows.begin(), set.rows.end(), same), 1);
    const KVR_FacetRow& row = *std::find_if(set.rows.begin(), set.rows.end(), same);
    EXPECT_EQ(row.when, expected.when);
    EXPECT_EQ(row.firmwareFrom, expected.firmwareFrom);
    EXPECT_EQ(row.nullBelowFirmware, expected.nullBelowFirmware);
    EXPECT_EQ(row.needsAsynchronousReceive, expected.needsAsynchronousReceive);
    EXPECT_EQ(row.needsShowChannels, expected.needsShowChannels);
    EXPECT_EQ(row.custom, expected.custom);
  }
  EXPECT_EQ(set.rest, rest);
}
