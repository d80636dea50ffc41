#pragma once
// The camera files the viewer and window suites open most.

#include "common/TestSupport.h"

namespace trovisk {

inline test::fs::path Landscape() { return test::TestData("exif-samples/orientation/landscape_1.jpg"); }  // 600 x 450
inline test::fs::path Portrait() { return test::TestData("exif-samples/orientation/portrait_1.jpg"); }    // 450 x 600

}  // namespace trovisk
