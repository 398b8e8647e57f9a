// The char instance of DynamicArray, compiled into and exported from the
// engine library for the host programs and the plug-ins.
#include "Core/Containers/DynamicArray.h"

template class DynamicArray<char>;
