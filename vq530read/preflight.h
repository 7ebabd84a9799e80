#pragma once

#include "vq530read/read_plan.h"

#include <QString>

namespace vq530read {

// Whether the run can write what it will write, checked before the first call: the report
// folder (which the reader never creates) and the CSV folder (created when missing) must be
// folders a file can be created in, and the CSV files in it files that can be appended to.
// Returns an English message naming the folder or file, else an empty text.
QString writeProblem(const ReadPlan& plan);

} // namespace vq530read
