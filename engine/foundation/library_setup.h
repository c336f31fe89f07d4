// Library set-up, the shared progress counter, the memory budget and the processor count.
#pragma once
#include <mutex>

using ProgressCallback = int (*)(int done, int total, void* ctx);

void engineStaticInit();
// The number of online processors, however many there are.
int getCpuCount();
// A reported processor count as getCpuCount gives it: 1 when unknown (0 or less).
int processorCountFrom(long reported);
int setProgressCallback(ProgressCallback callback, void* ctx, int total, int step);
int updateProgress(int total, int step);
int progressKick();
// The engine's one process-wide lock: the progress counter and the block dispenser
// (BlockProcPmPnT) take it, so that neither is called from within the other.
std::mutex& engineLock();
// The memory budget: min(max(physical - 3e8, 5e8), 2.9e9) bytes.
int getMemoryBudget();  // the budget / 1250, truncated
int queryMemoryBudget(double* first, double* second);  // both get the budget; returns 1
double memoryBudgetFor(double physicalBytes);
double physicalMemoryBytes();  // 0 when it cannot be read
// Disabled trace entry point: does nothing and returns 0.
int returnZero(const char* text = nullptr, int value = 0);
