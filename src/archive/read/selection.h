#pragma once
// Selection by name or pattern (name_selected, in the public header), as
// extraction, -t and -l take it.
#include "tolvu/archive.h"
