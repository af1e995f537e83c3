// Resource identifiers of Pendrill.
#pragma once

#define IDR_MAINFRAME 128
