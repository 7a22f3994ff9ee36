#include "QXThreads/_CMultiIndexObjectMapDummy4_.h"

std::string _CMultiIndexObjectMapDummy4_::toString() const {
    return "UNKNOWN";
}
