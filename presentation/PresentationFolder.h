#pragma once
#include "host/SystemFolder.h"

// The battle camera and the scene's look.
const SystemFolder& PresentationFolder();
