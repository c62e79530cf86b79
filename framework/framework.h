// Everything an application built on the framework includes.
#pragma once

#include "framework/application.h"
#include "framework/dialog.h"
#include "framework/wide_string.h"
#include "framework/window.h"
