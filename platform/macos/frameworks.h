// The frameworks the bridge is written against: the real SDK on a Mac, our
// own declarations (sdk/) when cross-building on Linux.
#pragma once

#if defined(ORVANE_STUB_SDK)
#include <orvane_sdk/Frameworks.h>
#else
#import <AppKit/AppKit.h>
#import <ApplicationServices/ApplicationServices.h>
#import <CoreServices/CoreServices.h>
#import <Foundation/Foundation.h>
#import <ScriptingBridge/ScriptingBridge.h>
#import <Security/Security.h>
#import <ServiceManagement/ServiceManagement.h>
#endif
