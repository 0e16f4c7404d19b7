#pragma once
// Standard controls.
#include "platform/vcl/controls/Button.h"
#include "platform/vcl/controls/CheckBox.h"
#include "platform/vcl/controls/ComboBox.h"
#include "platform/vcl/controls/Edit.h"
#include "platform/vcl/controls/GroupBox.h"
#include "platform/vcl/controls/Label.h"
#include "platform/vcl/controls/ListBox.h"
#include "platform/vcl/controls/Memo.h"
#include "platform/vcl/controls/Panel.h"
#include "platform/vcl/controls/RadioButton.h"
