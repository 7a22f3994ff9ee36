#pragma once

// Common root of the multi-index object maps, whatever their object and key types.
class CMultiIndexObjectMapBase {};
