// The counting core korva builds on: the list lines, the file table, the merge and the callers-log
// converter.
#pragma once

#include "common/callers_log.hpp"
#include "common/file_table.hpp"
#include "common/list_line.hpp"
#include "common/merge.hpp"
