// The counting core korva builds on: the list lines, the file table, the merge and the callers-log
// converter.
#pragma once

#include "common/callers_log.hpp"
#include "korva/standin/core.hpp"
