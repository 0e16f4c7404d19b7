#pragma once
// Private kernel-streaming property sets of tuner drivers, and the values
// their blocks share between the program and the drivers: DiSEqC, LNB and
// antenna power, second-generation parameters, demodulator modes, PID maps.
// The CI properties of two of them are in VendorCi.h.
// Every block is little-endian and zero-filled apart from its named fields.
#include <cstdint>

#include "platform/bda/VendorCi.h"  // the FireDTV set and the Twinhan tunnel
#include "platform/com/Unknown.h"

namespace bda {

using com::GUID;

// Also the set of one firm's CI access (CiAccess.h).
inline constexpr GUID KSPROPSETID_Nova = {0xFAA8F3E5, 0x31D4, 0x4E41, {0x88, 0xEF, 0xD9, 0xEB, 0x71, 0x6F, 0x6E, 0xC9}};
inline constexpr GUID KSPROPSETID_DVBSky = {0x03CBDCB9, 0x36DC, 0x4072, {0xAC, 0x42, 0x2F, 0x94, 0xF4, 0xEC, 0xA0, 0x5E}};
inline constexpr GUID KSPROPSETID_TerraTecHTC = {0xB88700A5, 0x3A0D, 0x475E, {0x92, 0xA1, 0xF2, 0x01, 0x42, 0x12, 0x55, 0xCC}};
inline constexpr GUID KSPROPSETID_Devolo = {0x1EAC924E, 0x7E77, 0x4E53, {0x81, 0x4B, 0xE9, 0xB5, 0xC7, 0x90, 0xE2, 0x25}};
inline constexpr GUID DVBWorldBlock = {0x61AE2CDF, 0x87E8, 0x445C, {0x8A, 0x07, 0x35, 0x6E, 0xD2, 0x28, 0xFB, 0x4E}};
inline constexpr GUID KSPROPSETID_Omicom = {0x7DB2DEEA, 0x42B4, 0x423D, {0xA2, 0xF7, 0x19, 0xC3, 0x2E, 0x51, 0xCC, 0xC1}};
// Also the set of the same firm's CI access through the filter (CiAccess.h).
inline constexpr GUID KSPROPSETID_Zelbo = {0xC6EFE5EB, 0x855A, 0x4F1B, {0xB7, 0xAA, 0x87, 0xB5, 0xE1, 0xDC, 0x41, 0x13}};
inline constexpr GUID KSPROPSETID_TeVii1 = {0x16FAAC60, 0x9022, 0xD420, {0x15, 0x20, 0xD9, 0xEB, 0x71, 0x6F, 0x6E, 0xC9}};
inline constexpr GUID KSPROPSETID_TeVii2 = {0xFAA8F3E5, 0x9022, 0xD420, {0x88, 0xEF, 0xD9, 0xEB, 0x71, 0x6F, 0x6E, 0xC9}};
inline constexpr GUID KSPROPSETID_Tongshi = {0x615EC0CB, 0x8744, 0x4266, {0xA0, 0xE3, 0x6E, 0xF0, 0xE1, 0x8C, 0xBF, 0xBB}};
inline constexpr GUID KSPROPSETID_Anysee = {0xB8E78938, 0x899D, 0x41BD, {0xB5, 0xB4, 0x62, 0x69, 0xF2, 0x80, 0x18, 0x99}};
inline constexpr GUID KSPROPSETID_RealtekDemod = {0xBB992B31, 0x931D, 0x41B1, {0x85, 0xEA, 0xA0, 0x1B, 0x4E, 0x30, 0x6C, 0xA5}};
inline constexpr GUID KSPROPSETID_RealtekCable = {0xF25C6BC9, 0xDBD7, 0x4A0C, {0xB2, 0x28, 0x9A, 0x58, 0x78, 0x9F, 0x2E, 0x1D}};
inline constexpr GUID KSPROPSETID_Genpix = {0xDF981009, 0x0D8A, 0x430E, {0xA8, 0x03, 0x17, 0xC5, 0x14, 0xDC, 0x8E, 0xC0}};
inline constexpr GUID KSPROPSETID_DDProbe = {0x0AA8A601, 0xA240, 0x11DE, {0xB1, 0x30, 0x00, 0x00, 0x00, 0x00, 0x4D, 0x56}};

// Property ids and block sizes.
constexpr uint32_t FIREDTV_DISEQC = 12, FIREDTV_LNB_POWER = 15, FIREDTV_PIDS = 2, FIREDTV_PIDS_T = 6;
constexpr uint32_t FIREDTV_DISEQC_SIZE = 25;
constexpr uint32_t NOVA_DISEQC = 0, NOVA_UNICABLE_PREPARE = 19, NOVA_PILOT = 32, NOVA_ROLL_OFF = 33,
                   GENIATECH_S2 = 10;
constexpr uint32_t NOVA_INSTANCE_SIZE = 32, NOVA_DISEQC_SIZE = 188, CONEXANT_DISEQC_SIZE = 180,
                   QEX_PREPARE_SIZE = 28, QEXNEW_DISEQC_SIZE = 11;
constexpr uint32_t TWINHAN_LNB = 0xAA000200, TWINHAN_DISEQC = 0xAA0001A0, TWINHAN_ANTENNA = 0xAA0002DC;
constexpr uint32_t TWINHAN_LNB_SIZE = 20, TWINHAN_DISEQC_SIZE = 16;
constexpr uint32_t TERRATEC_INPUT = 770, TERRATEC_DEMOD_MODE = 1280;
constexpr uint32_t DEVOLO_PILOT = 0, DEVOLO_ROLL_OFF = 1;
constexpr uint32_t DVBWORLD_DISEQC_CODE = 0x002F0003, DVBWORLD_DISEQC_SIZE = 276;
constexpr uint32_t OMICOM_DISEQC = 0, OMICOM_DISEQC_SIZE = 72;
constexpr uint32_t ZELBO_DISEQC = 3, ZELBO_LNB_POWER = 4, ZELBO_BLOCK_SIZE = 288;
constexpr uint32_t TEVII_DISEQC = 2, TEVII_DISEQC_SIZE = 160;
constexpr uint32_t TONGSHI_PORT = 0;
constexpr uint32_t ANYSEE_DISEQC = 24, ANYSEE_DISEQC_SIZE = 48;
constexpr uint32_t REALTEK_DEMOD_TYPE = 3, REALTEK_MODULATION = 10, REALTEK_SYMBOL_RATE = 11;
constexpr uint32_t GENPIX_DISEQC = 1, GENPIX_DISEQC_SIZE = 68;
constexpr uint32_t DD_PROBE = 0, DD_PROBE_SIZE = 16;

}  // namespace bda
