// The skinned window library: everything a program uses from DuiLib-1.dll.
#pragma once

#include "UIDefine.h"
#include "UIControl.h"
#include "UIContainer.h"
#include "UILabel.h"
#include "UIButton.h"
#include "UIProgress.h"
#include "UIManager.h"
#include "UIBase.h"
#include "WinImplBase.h"
