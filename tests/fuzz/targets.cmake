# The fuzz targets and the sources they link, read by both builds: the libFuzzer build
# (./test.sh --fuzz, clang) and the plain one, which builds every target's entry point with a
# small main of its own that replays the saved inputs. A source missing from this list then fails
# the plain build too, not only the next fuzzing run.
set(QP_FUZZ_TARGETS reply_reader message_encoder capabilities server_address address_request tls_filter)

# A small copy of the reader and encoder sources with QtCore only, so no GUI library is
# instrumented or loaded.
set(QP_FUZZ_SMTP_SOURCES
    ${PROJECT_SOURCE_DIR}/smtp/ReplyReader.cpp
    ${PROJECT_SOURCE_DIR}/smtp/SmtpCapabilities.cpp
    ${PROJECT_SOURCE_DIR}/smtp/LoginExchange.cpp
    ${PROJECT_SOURCE_DIR}/common/SecretBytes.cpp
    ${PROJECT_SOURCE_DIR}/message/MessageEncoder.cpp
    ${PROJECT_SOURCE_DIR}/message/MessageHeader.cpp
    ${PROJECT_SOURCE_DIR}/message/Attachment.cpp
    ${PROJECT_SOURCE_DIR}/message/AttachmentParts.cpp
    ${PROJECT_SOURCE_DIR}/message/StringMessageSource.cpp
    ${PROJECT_SOURCE_DIR}/common/TextRules.cpp
    ${PROJECT_SOURCE_DIR}/smtp/ServerAddress.cpp
    ${PROJECT_SOURCE_DIR}/smtp/AddressList.cpp
    ${PROJECT_SOURCE_DIR}/smtp/SendRequest.cpp
    ${PROJECT_SOURCE_DIR}/smtp/EffectiveSecurity.cpp
    ${PROJECT_SOURCE_DIR}/smtp/CaFile.cpp
    ${PROJECT_SOURCE_DIR}/smtp/TlsFilter.cpp
    ${PROJECT_SOURCE_DIR}/smtp/SmtpTimeLimits.cpp)

# The library of those sources, named `name`.
function(qp_add_fuzz_library name)
    find_package(OpenSSL 3 REQUIRED)
    add_library(${name} STATIC ${QP_FUZZ_SMTP_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PUBLIC Qt6::Core OpenSSL::SSL OpenSSL::Crypto)
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
endfunction()
