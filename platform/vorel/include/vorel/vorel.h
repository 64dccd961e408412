// The whole public API of the rich-text model.
#pragma once

#include "vorel/blobstore.h"
#include "vorel/doc_mut.h"
#include "vorel/history.h"
#include "vorel/ids.h"
#include "vorel/markdown.h"
#include "vorel/model.h"
#include "vorel/schema.h"
#include "vorel/values.h"
#include "vorel/view.h"
