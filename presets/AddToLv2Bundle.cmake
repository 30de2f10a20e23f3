# Adds the factory presets to the LV2 bundle that JUCE's helper has just
# described: presets.ttl is copied in, and the manifest gains the presets'
# entries after a marker line, replacing any an earlier run left.
#
#   cmake -DBUNDLE=<VORNA.lv2> -DPRESETS=<generated lv2 folder> -P AddToLv2Bundle.cmake
set(marker "# Factory presets (presets/factory.json)")

file(COPY "${PRESETS}/presets.ttl" DESTINATION "${BUNDLE}")
file(READ "${BUNDLE}/manifest.ttl" manifest)
string(FIND "${manifest}" "${marker}" at)
if(NOT at EQUAL -1)
    string(SUBSTRING "${manifest}" 0 ${at} manifest)
endif()
file(READ "${PRESETS}/manifest.ttl" entries)
file(WRITE "${BUNDLE}/manifest.ttl" "${manifest}${marker}\n\n${entries}")
