/*
 * Constants and plain records shared by the tuning code and the drivers, with no behaviour beyond
 * one comparison. Numeric values, field order and GUIDs are a binary contract: changing one still
 * compiles but makes a driver read something else. A node descriptor links a node type number to a
 * function GUID, and template connections join those numbers into the device's graph. The property
 * and method ids mean something only together with the set GUID declared just before them.
 */
#pragma once
// The plain types and published identifiers of the broadcast driver
// architecture: tuning enumerations, device categories, node functions,
// network types, property and method sets, topology records and the media
// types of a tuner's pins.
#include <cstdint>

#include "platform/com/Unknown.h"

namespace bda {

using com::GUID;
using com::HRESULT;
using com::IID;

// ---- Tuning enumerations (values as published) --------------------------------

enum ModulationType : int32_t {
  // Two sentinels recur in the tuning enumerations: -1 for a value nobody has set and 0 for one
  // that is not defined. The signed underlying type is needed for -1, which a driver reading raw
  // 32 bits sees as 0xFFFFFFFF. The numbering of the modulations has gaps (11 to 19, 23 to 27), so
  // it does not suit a dense table.
  BDA_MOD_NOT_SET = -1,
  BDA_MOD_NOT_DEFINED = 0,
  BDA_MOD_16QAM = 1,
  BDA_MOD_32QAM = 2,
  BDA_MOD_64QAM = 3,
  BDA_MOD_80QAM = 4,
  BDA_MOD_96QAM = 5,
  BDA_MOD_112QAM = 6,
  BDA_MOD_128QAM = 7,
  BDA_MOD_160QAM = 8,
  BDA_MOD_192QAM = 9,
  BDA_MOD_224QAM = 10,
  BDA_MOD_256QAM = 11,
  BDA_MOD_BPSK = 19,
  BDA_MOD_QPSK = 20,
  BDA_MOD_OQPSK = 21,
  // The value the tuning code and the drivers it talks to take as 8VSB (and
  // as "second generation" for most satellite drivers); 22 is not used.
  BDA_MOD_8VSB = 23,
  BDA_MOD_8PSK = 27,
  BDA_MOD_NBC_QPSK = 31,
  BDA_MOD_NBC_8PSK = 32,
};

// RS 204/188 is the outer code of DVB: 16 check bytes added to each 188-byte transport packet give
// 204 bytes, enough to repair up to 8 wrong ones.
enum FECMethod : int32_t { BDA_FEC_METHOD_NOT_SET = -1, BDA_FEC_METHOD_NOT_DEFINED = 0, BDA_FEC_VITERBI = 1, BDA_FEC_RS_204_188 = 2 };

// The numbers do not follow the size of the rate: 3/4 is 3 but the smaller 3/5 is 4, and 1/4 is 9.
// Comparing two enumerators therefore says nothing about which code is stronger.
enum BinaryConvolutionCodeRate : int32_t {
  BDA_BCC_RATE_NOT_SET = -1,
  BDA_BCC_RATE_NOT_DEFINED = 0,
  BDA_BCC_RATE_1_2 = 1,
  BDA_BCC_RATE_2_3 = 2,
  BDA_BCC_RATE_3_4 = 3,
  BDA_BCC_RATE_3_5 = 4,
  BDA_BCC_RATE_4_5 = 5,
  BDA_BCC_RATE_5_6 = 6,
  BDA_BCC_RATE_5_11 = 7,
  BDA_BCC_RATE_7_8 = 8,
  BDA_BCC_RATE_1_4 = 9,
  BDA_BCC_RATE_1_3 = 10,
  BDA_BCC_RATE_2_5 = 11,
  BDA_BCC_RATE_6_7 = 12,
  BDA_BCC_RATE_8_9 = 13,
  BDA_BCC_RATE_9_10 = 14,
};

enum Polarisation : int32_t {
  BDA_POLARISATION_NOT_SET = -1,
  BDA_POLARISATION_NOT_DEFINED = 0,
  BDA_POLARISATION_LINEAR_H = 1,
  BDA_POLARISATION_LINEAR_V = 2,
  BDA_POLARISATION_CIRCULAR_L = 3,
  BDA_POLARISATION_CIRCULAR_R = 4,
};

enum SpectralInversion : int32_t {
  BDA_SPECTRAL_INVERSION_NOT_SET = -1,
  BDA_SPECTRAL_INVERSION_NOT_DEFINED = 0,
  BDA_SPECTRAL_INVERSION_AUTOMATIC = 1,
  BDA_SPECTRAL_INVERSION_NORMAL = 2,
  BDA_SPECTRAL_INVERSION_INVERTED = 3,
};

// The number in a name is a percentage, not the stored value: a roll-off of 35 percent (0.35) is
// passed as 3.
enum RollOff : int32_t { BDA_ROLL_OFF_NOT_SET = -1, BDA_ROLL_OFF_NOT_DEFINED = 0, BDA_ROLL_OFF_20 = 1, BDA_ROLL_OFF_25 = 2, BDA_ROLL_OFF_35 = 3 };
enum Pilot : int32_t { BDA_PILOT_NOT_SET = -1, BDA_PILOT_NOT_DEFINED = 0, BDA_PILOT_OFF = 1, BDA_PILOT_ON = 2 };
// Only the sentinels are named here and in TransmissionMode. The fixed underlying type still lets
// a variable hold other 32-bit values, so a switch over the names needs a default.
enum GuardInterval : int32_t { BDA_GUARD_NOT_SET = -1, BDA_GUARD_NOT_DEFINED = 0 };
enum TransmissionMode : int32_t { BDA_XMIT_MODE_NOT_SET = -1, BDA_XMIT_MODE_NOT_DEFINED = 0 };
enum DVBSystemType : int32_t { DVB_Cable = 0, DVB_Terrestrial = 1, DVB_Satellite = 2, ISDB_Terrestrial = 3, ISDB_Satellite = 4 };
enum MEDIA_SAMPLE_CONTENT : int32_t {
  MEDIA_TRANSPORT_PACKET = 0,
  MEDIA_ELEMENTARY_STREAM = 1,
  MEDIA_MPEG2_PSI = 2,
  MEDIA_TRANSPORT_PAYLOAD = 3,
};
enum BDA_CHANGE_STATE : int32_t { BDA_CHANGES_COMPLETE = 0, BDA_CHANGES_PENDING = 1 };

// ---- Records ------------------------------------------------------------------------

struct BDANODE_DESCRIPTOR {
  // This is the number that GetNodeInterfaces and GetControlNode of IBDA_Topology expect. To reach
  // a tuner node, find the descriptor whose guidFunction is KSNODE_BDA_RF_TUNER and pass on its
  // ulBdaNodeType.
  uint32_t ulBdaNodeType;
  GUID guidFunction;
  GUID guidName;
};
// 4 + 16 + 16 bytes without padding; the descriptor array is filled by the device, so a different
// size would shift all entries after the first.
static_assert(sizeof(BDANODE_DESCRIPTOR) == 36);

// A directed edge of the template graph, running from one node type and pin type to another;
// following To fields into matching From fields gives the signal path.
struct BDA_TEMPLATE_CONNECTION {
  uint32_t FromNodeType;
  uint32_t FromNodePinType;
  uint32_t ToNodeType;
  uint32_t ToNodePinType;
};

struct PID_MAP {
  // An MPEG-2 PID has 13 bits, so valid values run from 0 to 0x1FFF although the field has 32.
  uint32_t ulPID;
  MEDIA_SAMPLE_CONTENT MediaSampleContent;
};

// A pin medium: a set GUID and two identifiers.
struct REGPINMEDIUM {
  GUID clsMedium;
  uint32_t dw1;
  uint32_t dw2;
  // The defaulted comparison covers all three fields: mediums of the same set that differ in dw1
  // or dw2 alone are unequal.
  friend bool operator==(const REGPINMEDIUM&, const REGPINMEDIUM&) = default;
};
// 16 + 4 + 4 bytes; records of this size follow each other without gaps in a medium list.
static_assert(sizeof(REGPINMEDIUM) == 24);

// ---- Categories, node functions and network types -------------------------------

inline constexpr GUID KSCATEGORY_BDA_NETWORK_TUNER = {0x71985F48, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};
inline constexpr GUID KSCATEGORY_BDA_RECEIVER_COMPONENT = {0xFD0A5AF4, 0xB41D, 0x11D2, {0x9C, 0x95, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};
// Network providers are software filters, while the other two categories hold device filters.
inline constexpr GUID KSCATEGORY_BDA_NETWORK_PROVIDER = {0x71985F4B, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};

// Functions reported in a node descriptor. The demodulator entry is what tells a cable, satellite
// or terrestrial device apart.
inline constexpr GUID KSNODE_BDA_RF_TUNER = {0x71985F4C, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};
inline constexpr GUID KSNODE_BDA_QAM_DEMODULATOR = {0x71985F4D, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};
inline constexpr GUID KSNODE_BDA_QPSK_DEMODULATOR = {0x6390C905, 0x27C1, 0x4D67, {0xBD, 0xB7, 0x77, 0xC5, 0x0D, 0x07, 0x93, 0x00}};
inline constexpr GUID KSNODE_BDA_8VSB_DEMODULATOR = {0x71985F4F, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};
inline constexpr GUID KSNODE_BDA_COFDM_DEMODULATOR = {0x2DAC6E05, 0xEDBE, 0x4B9C, {0xB3, 0x87, 0x1B, 0x6F, 0xAD, 0x7D, 0x64, 0x95}};
inline constexpr GUID KSNODE_BDA_8PSK_DEMODULATOR = {0xE957A0E7, 0xDD98, 0x4A3C, {0x81, 0x0B, 0x35, 0x25, 0x15, 0x7A, 0xB6, 0x2E}};
inline constexpr GUID KSNODE_BDA_PID_FILTER = {0xF5412789, 0xB0A0, 0x44E1, {0xAE, 0x4F, 0xEE, 0x99, 0x9B, 0x1B, 0x7F, 0xBE}};

// Each network type is also the CLSID of the system's network provider for it.
inline constexpr GUID DVB_CABLE_TV_NETWORK_TYPE = {0xDC0C0FE7, 0x0485, 0x4266, {0xB9, 0x3F, 0x68, 0xFB, 0xF8, 0x0E, 0xD8, 0x34}};
inline constexpr GUID DVB_SATELLITE_TV_NETWORK_TYPE = {0xFA4B375A, 0x45B4, 0x4D45, {0x84, 0x40, 0x26, 0x39, 0x57, 0xB1, 0x16, 0x23}};
inline constexpr GUID DVB_TERRESTRIAL_TV_NETWORK_TYPE = {0x216C62DF, 0x6D7F, 0x4E9A, {0x85, 0x71, 0x05, 0xF1, 0x4E, 0xDB, 0x76, 0x6A}};
inline constexpr GUID ATSC_TERRESTRIAL_TV_NETWORK_TYPE = {0x0DAD2FDD, 0x5FD7, 0x11D3, {0x8F, 0x50, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE2}};
// The generic provider: one class for several network types, hence not itself a network type like
// the GUIDs before it.
inline constexpr GUID CLSID_NetworkProvider = {0xB2F3A67C, 0x29DA, 0x4C78, {0x88, 0x31, 0x09, 0x1E, 0xD5, 0x09, 0xA4, 0x75}};

// ---- Media types and mediums ------------------------------------------------------

inline constexpr GUID KSDATAFORMAT_TYPE_BDA_ANTENNA = {0x71985F41, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};
// The same GUID as DirectShow's MEDIATYPE_Stream, so a transport output matches ordinary stream
// types by major type; the subtype narrows it down.
inline constexpr GUID KSDATAFORMAT_TYPE_STREAM = {0xE436EB83, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID KSDATAFORMAT_SUBTYPE_BDA_MPEG2_TRANSPORT = {0xF4AEB342, 0x0329, 0x4FDD, {0xA8, 0xFD, 0x4A, 0xFF, 0x49, 0x26, 0xC9, 0x78}};
inline constexpr GUID KSMEDIUMSETID_Standard = {0x4747B320, 0x62CE, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};

// ---- Property and method sets -----------------------------------------------------

inline constexpr GUID KSPROPSETID_BdaFrequencyFilter = {0x71985F47, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};
// These enumerations are unnamed and each restarts at 0, so the compiler cannot catch an id used
// with the wrong set: 0 is the frequency here but the low band oscillator in the LNB set.
enum : uint32_t {
  KSPROPERTY_BDA_RF_TUNER_FREQUENCY = 0,
  KSPROPERTY_BDA_RF_TUNER_POLARITY = 1,
  KSPROPERTY_BDA_RF_TUNER_RANGE = 2,
  KSPROPERTY_BDA_RF_TUNER_TRANSPONDER = 3,
  KSPROPERTY_BDA_RF_TUNER_BANDWIDTH = 4,
  KSPROPERTY_BDA_RF_TUNER_FREQUENCY_MULTIPLIER = 5,
};
inline constexpr GUID KSPROPSETID_BdaLNBInfo = {0x992CF102, 0x49F9, 0x4719, {0xA6, 0x64, 0xC4, 0xF2, 0x3E, 0x24, 0x08, 0xF4}};
enum : uint32_t {
  KSPROPERTY_BDA_LNB_LOF_LOW_BAND = 0,
  KSPROPERTY_BDA_LNB_LOF_HIGH_BAND = 1,
  KSPROPERTY_BDA_LNB_SWITCH_FREQUENCY = 2,
};
inline constexpr GUID KSPROPSETID_BdaDigitalDemodulator = {0xEF30F379, 0x985B, 0x4D10, {0xB6, 0x40, 0xA7, 0x9D, 0x5E, 0x04, 0xE1, 0xE0}};
// Ids 0 to 6 follow the order of the pairs in IBDA_DigitalDemodulator, 7 to 10 those added by
// IBDA_DigitalDemodulator2.
enum : uint32_t {
  KSPROPERTY_BDA_MODULATION_TYPE = 0,
  KSPROPERTY_BDA_INNER_FEC_TYPE = 1,
  KSPROPERTY_BDA_INNER_FEC_RATE = 2,
  KSPROPERTY_BDA_OUTER_FEC_TYPE = 3,
  KSPROPERTY_BDA_OUTER_FEC_RATE = 4,
  KSPROPERTY_BDA_SYMBOL_RATE = 5,
  KSPROPERTY_BDA_SPECTRAL_INVERSION = 6,
  KSPROPERTY_BDA_GUARD_INTERVAL = 7,
  KSPROPERTY_BDA_TRANSMISSION_MODE = 8,
  KSPROPERTY_BDA_ROLL_OFF = 9,
  KSPROPERTY_BDA_PILOT = 10,
};
inline constexpr GUID KSPROPSETID_BdaSignalStats = {0x1347D106, 0xCF3A, 0x428A, {0xA5, 0xCB, 0xAC, 0x0D, 0x9A, 0x2A, 0x43, 0x38}};
enum : uint32_t {
  KSPROPERTY_BDA_SIGNAL_STRENGTH = 0,
  KSPROPERTY_BDA_SIGNAL_QUALITY = 1,
  KSPROPERTY_BDA_SIGNAL_PRESENT = 2,
  KSPROPERTY_BDA_SIGNAL_LOCKED = 3,
  KSPROPERTY_BDA_SAMPLE_TIME = 4,
};
inline constexpr GUID KSPROPSETID_BdaDiseqCommand = {0xF84E2AB0, 0x3C6B, 0x45E3, {0xA0, 0xFC, 0x86, 0x69, 0xD4, 0xB8, 0x1F, 0x11}};
// Numbered in the order of the methods of IBDA_DiseqCommand, from enable to response.
enum : uint32_t {
  KSPROPERTY_BDA_DISEQC_ENABLE = 0,
  KSPROPERTY_BDA_DISEQC_LNB_SOURCE = 1,
  KSPROPERTY_BDA_DISEQC_USETONEBURST = 2,
  KSPROPERTY_BDA_DISEQC_REPEATS = 3,
  KSPROPERTY_BDA_DISEQC_SEND = 4,
  KSPROPERTY_BDA_DISEQC_RESPONSE = 5,
};
// Unlike the sets above, this GUID differs from the id of the matching interface, IMPEG2PIDMap, so
// neither can stand in for the other.
inline constexpr GUID KSPROPSETID_BdaPIDFilter = {0xD0A67D65, 0x08DF, 0x4FEC, {0x85, 0x33, 0xE5, 0xB5, 0x50, 0x41, 0x0B, 0x85}};
enum : uint32_t {
  KSPROPERTY_BDA_PIDFILTER_MAP_PIDS = 0,
  KSPROPERTY_BDA_PIDFILTER_UNMAP_PIDS = 1,
  KSPROPERTY_BDA_PIDFILTER_LIST_PIDS = 2,
};
// Equal to IID_IBDA_DeviceControl, which spells the value out again instead of referring to this
// constant; the two have to stay the same.
inline constexpr GUID KSMETHODSETID_BdaChangeSync = {0xFD0A5AF3, 0xB41D, 0x11D2, {0x9C, 0x95, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};
enum : uint32_t {
  KSMETHOD_BDA_START_CHANGES = 0,
  KSMETHOD_BDA_CHECK_CHANGES = 1,
  KSMETHOD_BDA_COMMIT_CHANGES = 2,
  KSMETHOD_BDA_GET_CHANGE_STATE = 3,
};
// Method counterparts of CreatePin, DeletePin and CreateTopology in IBDA_Topology.
inline constexpr GUID KSMETHODSETID_BdaDeviceConfiguration = {0x71985F45, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};
enum : uint32_t {
  KSMETHOD_BDA_CREATE_PIN_FACTORY = 0,
  KSMETHOD_BDA_DELETE_PIN_FACTORY = 1,
  KSMETHOD_BDA_CREATE_TOPOLOGY = 2,
};

}  // namespace bda
