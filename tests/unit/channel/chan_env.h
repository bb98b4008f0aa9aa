// The voice channels' DSP glue against the in-process DSP: a board root of
// its own, the console's print driver, and the DSP library opened with a
// short response time-out.
#pragma once
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/vdl.h"
#include "sim/dsp/simdsp.h"

class ChanDsp : public ::testing::Test {
public:
    simdsp::Dsp sim;
    std::string root;
    void SetUp() override;
    void TearDown() override;
    // Opens the library and the device and creates the query tree, as
    // start-up does.
    void open();
    // What the board printed since the last call.
    std::string console();
    // Commands the DSP got since the log was cleared, of the given classes.
    std::vector<simdsp::Cmd> cmds() const { return sim.log(); }
    std::string file(const std::string &boardPath) const;
};

// Function codes of a command list, for readable failures.
std::string fcs(const std::vector<simdsp::Cmd> &cmds);
