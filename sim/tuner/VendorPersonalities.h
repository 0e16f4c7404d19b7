#pragma once
// The tuner drivers of the vendors whose private property sets carry DiSEqC,
// LNB and antenna power, second-generation parameters, demodulator modes and
// PID maps. Each takes only blocks laid out exactly as its driver defines
// them (sizes, fixed fields, the pin or filter they arrive on) and refuses
// anything else with E_INVALIDARG; what a block commands reaches the outdoor
// unit. Standard BDA calls go to the generic personality.
//
// Names (a tuner's BdaSpec::personality) and the device-path pattern each
// answers to: "firedtv" (digital_everywhere), "nova" (subsys_c1000070),
// "dvbsky" (subsys_851214f1), "twinhan" (vid_14f7&pid_0001), "terratechtc",
// "devolo", "avermedia" (vid_07ca&pid_a816), "dvbworld" (vid_04b4&pid_2104),
// "omicom" (subsys_102014c4), "zelbo", "tevii" (its first set, subsys_9022d460),
// "tevii2" (its second set only), "tongshi", "anysee" (vid_1c73&pid_861f),
// "realtek" (vid_0bda&pid_2840), "genpix" (vid_09c0), "digitaldevices"
// (subsys_dd0018c3; no answer to the probe), "digitaldevices-probe" and
// "digitaldevices-noanswer" (all ones in the probe's first value).
#include "sim/tuner/Personality.h"

namespace sim {

// Registers them all (once, on first use of the registry).
void RegisterVendorPersonalities();

}  // namespace sim
