#pragma once
// The engine's Java bridge, on JNI.
//
//   java_vm.h        the VM (created on the desktop, adopted on Android), thread attachment,
//                    the application class loader
//   java_refs.h      local and global references, local frames
//   java_error.h     JavaError and JavaResult: every failure, Java exceptions included, is a value
//   java_string.h    UTF-8 <-> Java strings
//   java_call.h      JavaClass, JavaObject, JavaArg, JavaType: calls by name and signature
//   java_convert.h   HashMap and array conversions
//   java_messages.h  the message path from any Java thread to a named scene object
//
// Contract: every call returns a JavaResult; after it no Java exception is pending and no local
// reference is left in the caller's frame. Handles (JavaClass, JavaObject) are global references
// owned by whoever holds them and may be used from any thread; the SDK bridge uses them on the
// main thread only.

#include "ferry/platform/java/java_call.h"
#include "ferry/platform/java/java_convert.h"
#include "ferry/platform/java/java_error.h"
#include "ferry/platform/java/java_messages.h"
#include "ferry/platform/java/java_refs.h"
#include "ferry/platform/java/java_string.h"
#include "ferry/platform/java/java_vm.h"
