// Library set-up, the shared progress counter, the memory budget and the processor count.
#pragma once

using ProgressCallback = int (*)(int done, int total, void* ctx);

void engineStaticInit();
int getCpuCount();
int setProgressCallback(ProgressCallback callback, void* ctx, int total, int step);
int updateProgress(int total, int step);
int progressKick();
int getMemoryBudget();
int queryMemoryBudget(double* first, double* second);
double memoryBudgetFor(double physicalBytes);
// Disabled trace entry point: does nothing and returns 0.
int returnZero(const char* text = nullptr, int value = 0);
