// The byte budget of the network reads: every transfer that GDAL makes through libcurl is
// counted as its body arrives, and the run ends once the bytes of all of them pass the
// budget, so that a server sending an endless body cannot fill the memory. The floor holds
// from the start; cutPlace sets the budget of its square, the generator that of a remote
// raster.
#pragma once

#include <string>

namespace dem {

// The least budget of a run, whatever the square: a few of the largest tiles.
inline constexpr long long kBudgetFloorBytes = 1LL << 30;
// A budget is this many times the bytes a read is expected to need.
inline constexpr long long kBudgetTimesNeed = 4;

// max(floor, kBudgetTimesNeed * needBytes): the budget of a read expected to need that many.
long long budgetFor(long long needBytes);

// The bytes a square of `sizeKm` needs at most: its cells of elevation at one arc-second
// (about 30 m, 4 bytes each) and, with `landCover`, of land cover at 10 m (1 byte each), as
// if no tile were compressed.
long long squareNeedBytes(double sizeKm, bool landCover);

// The budget of all transfers from now on; the bytes counted so far are kept.
void setByteBudget(long long bytes);
long long byteBudget();
long long bytesCounted();

// The line of a run whose transfers passed the budget, naming the address being read.
std::string budgetPassedMessage(const std::string& address, long long budget);

}  // namespace dem
