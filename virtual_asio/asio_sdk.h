// The ASIO interface as Steinberg's SDK defines it (asiosys.h, asio.h,
// iasiodrv.h), with the Windows headers it needs first: one place to
// include it from.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <unknwn.h>

#include <asiosys.h>
#include <asio.h>
#include <iasiodrv.h>
