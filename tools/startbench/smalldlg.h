// Ids of the yardstick dialog.
#pragma once

#define IDD_SMALL 100
