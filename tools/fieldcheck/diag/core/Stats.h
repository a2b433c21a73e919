// The series statistics the scan keeps, over the first n values of a row.
#pragma once

namespace fieldcheck {

double seriesMean(const float* values, int n);
double seriesStdDeviation(const float* values, int n);

}  // namespace fieldcheck
