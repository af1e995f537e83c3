// The library's own version, shared by the version resource and fnKVX3Initial's text.
#pragma once

#define KVX3LINK_VERSION_NUMBERS 1, 0, 0, 0
#define KVX3LINK_VERSION_DOTTED "1.0.0.0"
#define KVX3LINK_VERSION_TEXT "KVX3Link 1.0.0"
