// The row kernels of an earlier revision, beside callback_before.cpp.
#define kemo kemo_before
#include "audio/row_transpose.cpp"
