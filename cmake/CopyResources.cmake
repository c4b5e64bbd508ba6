# SPDX-License-Identifier: GPL-3.0-or-later
# Copies the resource folders (Lang, Skins, ...) beside the executable; a fresh clone may
# not have every folder yet, which is not an error.
if(EXISTS "${SRC}")
  file(COPY "${SRC}/" DESTINATION "${DST}")
endif()
