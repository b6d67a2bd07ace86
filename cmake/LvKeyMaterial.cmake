# Key material built into libTorvel, and the one place that holds it.
#
# Every value here is a development default. A distribution replaces them all at configure time,
# without touching code:
#   cmake -DLV_KEY_SEAL_PRIVATE_PEM=/secure/xsw.pem -DLV_KEY_SEAL_PUBLIC_PEM=/secure/xsr.pem \
#         -DLV_KEY_SEAL_PASSPHRASE=... -DLV_KEY_CORE=... -DLV_KEY_SERVER=... -DLV_KEY_SETTINGS_TOKEN=... \
#         -DLV_KEY_AES_DEFAULT_IV=... -DLV_KEY_AES_EMPTY_KEY_MASK=...
#         -DLV_KEY_POLICY_PASSWORD=... -DLV_KEY_POLICY_ACCESS_SUFFIX=...
# Seal files, settings files and stored secrets made under one set of values cannot be read under
# another one, so a distribution keeps its values once it has shipped.
#
# Making new values:
#   openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -aes-256-cbc -pass file:PASS -out xsw.pem
#   openssl pkey -in xsw.pem -passin file:PASS -pubout -out xsr.pem
#   LV_KEY_SETTINGS_TOKEN is the hexadecimal form of XS::encryptData(token, LV_KEY_CORE): the token
#   enciphered with AES-256-CBC (key: the UTF-8 bytes of LV_KEY_CORE repeated to 32 bytes, IV:
#   LV_KEY_AES_DEFAULT_IV), then framed as qCompress does (4-byte big-endian length, zlib stream).
#   LV_KEY_POLICY_PASSWORD is made the same way from the text that, followed by the device
#   identifier, enciphers the stored transfer policies (setting "<environment name>/policy").
#   LV_KEY_POLICY_ACCESS_SUFFIX: 10 lower-case ASCII letters that follow the device identifier in
#   the access code of XPolicy::profile.
#
# lv_add_key_material(<target>) generates xkeymaterial.h into the current build folder and adds
# the resources ":/xsw" (sealing key) and ":/xsr" (its public half) to the target.

set(LV_KEY_AES_DEFAULT_IV "bece9b77e1b1c030751268d4bf2efb29" CACHE STRING
    "CBC IV of ciphers made without one: 32 hexadecimal digits, no zero byte")
set(LV_KEY_AES_EMPTY_KEY_MASK "5a" CACHE STRING
    "Byte (2 hexadecimal digits) that fills a key or IV given empty, combined with each index")
set(LV_KEY_SEAL_PRIVATE_PEM "${CMAKE_CURRENT_LIST_DIR}/../core/keymaterial/xsw.pem" CACHE FILEPATH
    "2048-bit RSA sealing key: encrypted PKCS#8 PEM")
set(LV_KEY_SEAL_PUBLIC_PEM "${CMAKE_CURRENT_LIST_DIR}/../core/keymaterial/xsr.pem" CACHE FILEPATH
    "Public half of the sealing key: SubjectPublicKeyInfo PEM")
set(LV_KEY_SEAL_PASSPHRASE "iHidYz6WkLUff8v9cCai" CACHE STRING
    "Pass phrase of the sealing key: at least 20 ASCII letters and digits")
set(LV_KEY_CORE "XsFD2F8j8CbgnSrTf6ghXMAcF0yNYHZY" CACHE STRING
    "Key text of the XS::Core secrets, registered by the program at start-up")
set(LV_KEY_SERVER "Qm7tVw2LrX9dKc4Hs8ZpNe3Yb6UaGf1J" CACHE STRING
    "Key text of the XS::Server secrets (server-call and geolocation keys), registered at start-up")
set(LV_KEY_SETTINGS_TOKEN "00000020789c7bbddae7c8e78c650fbb159496f24efe9830b38fadae232061a9bb8786a583abc9340016600eb3" CACHE STRING
    "Private token of the settings file, enciphered under LV_KEY_CORE (hexadecimal)")
set(LV_KEY_POLICY_PASSWORD "00000020789c6395fc5ce020b9acbad14aeadc03b373b1cb5a3ade6ecbb539efc1b9328bed7d201300ea890e59" CACHE STRING
    "Password text of the stored transfer policies, enciphered under LV_KEY_CORE (hexadecimal)")
set(LV_KEY_POLICY_ACCESS_SUFFIX "qvhtmzelrk" CACHE STRING
    "Access-code suffix of the transfer-policy registry: 10 lower-case ASCII letters")
mark_as_advanced(LV_KEY_AES_DEFAULT_IV LV_KEY_AES_EMPTY_KEY_MASK LV_KEY_SEAL_PRIVATE_PEM
    LV_KEY_SEAL_PUBLIC_PEM LV_KEY_SEAL_PASSPHRASE LV_KEY_CORE LV_KEY_SERVER LV_KEY_SETTINGS_TOKEN)
mark_as_advanced(LV_KEY_POLICY_PASSWORD LV_KEY_POLICY_ACCESS_SUFFIX)

# "0x12, 0x34, ..." from a hexadecimal text.
function(_lv_key_bytes out hex)
    string(TOLOWER "${hex}" hex)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " bytes "${hex}")
    string(REGEX REPLACE ", $" "" bytes "${bytes}")
    set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

function(lv_add_key_material target)
    # Checked here so that a wrong value fails the build, not the first file read in the field.
    # The values themselves are never printed.
    if(NOT LV_KEY_AES_DEFAULT_IV MATCHES "^[0-9A-Fa-f]+$")
        message(FATAL_ERROR "LV_KEY_AES_DEFAULT_IV must be hexadecimal")
    endif()
    string(LENGTH "${LV_KEY_AES_DEFAULT_IV}" length)
    if(NOT length EQUAL 32)
        message(FATAL_ERROR "LV_KEY_AES_DEFAULT_IV must hold 16 bytes (32 hexadecimal digits)")
    endif()
    string(REGEX MATCHALL ".." iv_bytes "${LV_KEY_AES_DEFAULT_IV}")
    if("00" IN_LIST iv_bytes)
        message(FATAL_ERROR "LV_KEY_AES_DEFAULT_IV must not hold a zero byte")
    endif()
    if(NOT LV_KEY_AES_EMPTY_KEY_MASK MATCHES "^[0-9A-Fa-f][0-9A-Fa-f]$")
        message(FATAL_ERROR "LV_KEY_AES_EMPTY_KEY_MASK must be one byte (2 hexadecimal digits)")
    endif()
    string(LENGTH "${LV_KEY_SEAL_PASSPHRASE}" length)
    if(NOT LV_KEY_SEAL_PASSPHRASE MATCHES "^[A-Za-z0-9]+$" OR length LESS 20)
        message(FATAL_ERROR "LV_KEY_SEAL_PASSPHRASE must hold at least 20 ASCII letters and digits")
    endif()
    foreach(key LV_KEY_CORE LV_KEY_SERVER)
        if("${${key}}" STREQUAL "")
            message(FATAL_ERROR "${key} must not be empty")
        endif()
    endforeach()
    if(NOT LV_KEY_SETTINGS_TOKEN MATCHES "^([0-9A-Fa-f][0-9A-Fa-f])+$")
        message(FATAL_ERROR "LV_KEY_SETTINGS_TOKEN must be hexadecimal")
    endif()
    if(NOT LV_KEY_POLICY_PASSWORD MATCHES "^([0-9A-Fa-f][0-9A-Fa-f])+$")
        message(FATAL_ERROR "LV_KEY_POLICY_PASSWORD must be hexadecimal")
    endif()
    if(NOT LV_KEY_POLICY_ACCESS_SUFFIX MATCHES "^[a-z][a-z][a-z][a-z][a-z][a-z][a-z][a-z][a-z][a-z]$")
        message(FATAL_ERROR "LV_KEY_POLICY_ACCESS_SUFFIX must be 10 lower-case ASCII letters")
    endif()
    foreach(pem LV_KEY_SEAL_PRIVATE_PEM LV_KEY_SEAL_PUBLIC_PEM)
        if(NOT EXISTS "${${pem}}")
            message(FATAL_ERROR "${pem} names no file")
        endif()
    endforeach()

    _lv_key_bytes(LV_KEY_IV_BYTES "${LV_KEY_AES_DEFAULT_IV}")
    string(HEX "${LV_KEY_SEAL_PASSPHRASE}" hex)
    _lv_key_bytes(LV_KEY_PASSPHRASE_BYTES "${hex}")
    string(HEX "${LV_KEY_CORE}" hex)
    _lv_key_bytes(LV_KEY_CORE_BYTES "${hex}")
    string(HEX "${LV_KEY_SERVER}" hex)
    _lv_key_bytes(LV_KEY_SERVER_BYTES "${hex}")
    _lv_key_bytes(LV_KEY_TOKEN_BYTES "${LV_KEY_SETTINGS_TOKEN}")
    set(LV_KEY_MASK_BYTE "0x${LV_KEY_AES_EMPTY_KEY_MASK}")
    _lv_key_bytes(LV_KEY_POLICY_PASSWORD_BYTES "${LV_KEY_POLICY_PASSWORD}")

    set(dir "${CMAKE_CURRENT_BINARY_DIR}/keymaterial")
    file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/xkeymaterial.h" @ONLY CONTENT [=[
// Generated by cmake/LvKeyMaterial.cmake from this build's key material. Do not edit.
#pragma once

namespace XKeyMaterial {

// CBC initialisation vector of the AES ciphers made without one.
inline constexpr unsigned char aesDefaultIv[16] = {@LV_KEY_IV_BYTES@};
// Combined by exclusive-or with the byte index to fill a key or IV that was given empty.
inline constexpr unsigned char aesEmptyKeyMask = @LV_KEY_MASK_BYTE@;
// Pass phrase of the sealing key in ":/xsw" (ASCII).
inline constexpr unsigned char sealPassPhrase[] = {@LV_KEY_PASSPHRASE_BYTES@};
// Key text (UTF-8) of the XS::Core secrets; the program registers it at start-up.
inline constexpr unsigned char coreKey[] = {@LV_KEY_CORE_BYTES@};
// Key text (UTF-8) of the XS::Server secrets; the program registers it at start-up.
inline constexpr unsigned char serverKey[] = {@LV_KEY_SERVER_BYTES@};
// Private token of the settings file: XS::encryptData output under coreKey.
inline constexpr unsigned char settingsToken[] = {@LV_KEY_TOKEN_BYTES@};
// Password text of the stored transfer policies: XS::encryptData output under coreKey.
inline constexpr unsigned char policyPassword[] = {@LV_KEY_POLICY_PASSWORD_BYTES@};
// Access-code suffix of the transfer-policy registry (ASCII).
inline constexpr char policyAccessSuffix[] = "@LV_KEY_POLICY_ACCESS_SUFFIX@";

} // namespace XKeyMaterial
]=])
    configure_file("${LV_KEY_SEAL_PRIVATE_PEM}" "${dir}/xsw" COPYONLY)
    configure_file("${LV_KEY_SEAL_PUBLIC_PEM}" "${dir}/xsr" COPYONLY)
    qt_add_resources(${target} torvel_keymaterial PREFIX "/" BASE "${dir}" FILES "${dir}/xsw" "${dir}/xsr")
endfunction()
