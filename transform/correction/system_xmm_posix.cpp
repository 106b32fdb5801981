// Linux enables SSE wherever the processor has it, and saves the registers with each thread.
#include "transform/correction/processor_features.h"

bool SystemSavesXmmRegisters() { return true; }
