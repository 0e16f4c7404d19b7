#pragma once
// The Conexant-based driver family (Hauppauge Nova-S, GeniaTech, DVBSky, the
// program maker's own cards): DiSEqC blocks and second-generation parameters
// on the tuner's first input pin.
#include "core/UTuner.h"
#include "hardware/diseqc/UDiSEqC.h"
#include "platform/dshow/FilterInterfaces.h"

namespace hardware {

bool NovaSendDiSEqC(dshow::IBaseFilter* filter, const TDiSEqCStep& step);
bool DVBSkySendDiSEqC(dshow::IBaseFilter* filter, const TDiSEqCStep& step);
bool ConexantSendDiSEqC(dshow::IBaseFilter* filter, const TDiSEqCStep& step);
bool QexSendDiSEqC(dshow::IBaseFilter* filter, const TDiSEqCStep& step);
bool QexSetLNBPower(dshow::IBaseFilter* filter, bool on);
bool QexNewSendDiSEqC(dshow::IBaseFilter* filter, const TDiSEqCStep& step);
bool HauppaugeSetS2Params(dshow::IBaseFilter* filter, const core::TTuningRec& tuning);
bool GeniaTechSetS2Params(dshow::IBaseFilter* filter, const core::TTuningRec& tuning);

}  // namespace hardware
