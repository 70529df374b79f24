// The engine commands the demonstration calls: the public forwarders of the core, text, input,
// camera, 2D colour and object modules.
#pragma once

#include "engine/core/core.h"
#include "engine/core/runtime_api.h"
#include "engine/core/startup/kit.h"
#include "engine/image2d/basic2d_api.h"
#include "engine/input/input_module.h"
#include "engine/objects/object_api.h"
#include "engine/scene/camera_api.h"
#include "engine/text/text_module.h"
