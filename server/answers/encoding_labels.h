#pragma once

#include <string_view>

// The encoding labels browsers accept in a page's or stylesheet's own declaration: those of the
// Encoding Standard (encoding.spec.whatwg.org), compared without case and surrounding white space.
// A label outside them declares nothing, and the browser reads on as if it were not there.

// Whether `label` names an encoding at all.
bool IsEncodingLabel(std::string_view label);

// Whether a declared `label` makes the browser read UTF-8: UTF-8's own labels, and UTF-16's, which
// a declaration inside the file cannot mean and browsers take as UTF-8.
bool LabelMeansUtf8(std::string_view label);
