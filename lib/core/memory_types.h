/* Memory types: the number, 0 to MTYPE_MAX, that every allocation and its
 * release name. This is the one table of them, the library's and teskd's,
 * grouped by the unit that owns the records. Several names share a number
 * on purpose (0 for records and texts of no kind of their own, 30 for
 * names and paths, 31 for banners, 34 for the management client): the
 * number is the system's, the name says whose block it is. A block is
 * released under the name it was allocated with. */
#ifndef KORVI_LIB_CORE_MEMORY_TYPES_H
#define KORVI_LIB_CORE_MEMORY_TYPES_H

/* ---- foundation (lib/core) ---- */

/* Containers. */
#define MTYPE_HASH 1
#define MTYPE_HASH_INDEX 2
#define MTYPE_HASH_BUCKET 3
#define MTYPE_LINK_LIST 7
#define MTYPE_LISTNODE 8
#define MTYPE_VECTOR 26
#define MTYPE_VECTOR_INDEX 27
#define MTYPE_AVL_TREE 79
#define MTYPE_AVL_TREE_NODE 80

/* Prefixes and socket addresses, with the texts made from them. */
#define MTYPE_PREFIX 17
#define MTYPE_PREFIX_IPV4 18
#define MTYPE_PREFIX_IPV6 19
#define MTYPE_PREFIX_STR 0
#define MTYPE_SOCKUNION 702
#define MTYPE_SOCKUNION_STR 0

/* Route table. */
#define MTYPE_ROUTE_TABLE 20
#define MTYPE_ROUTE_NODE 21

/* Event loop. */
#define MTYPE_THREAD_MASTER 4
#define MTYPE_THREAD_WHEEL 5
#define MTYPE_THREAD 6

/* Output block buffer. */
#define MTYPE_BUFFER 10
#define MTYPE_BUFFER_DATA 11
#define MTYPE_BUFFER_BYTES 12
#define MTYPE_BUFFER_IOVEC 13

/* Byte stream. */
#define MTYPE_STREAM 45
#define MTYPE_STREAM_DATA 46
#define MTYPE_STREAM_FIFO 47

/* Message sockets: connections, endpoints, the socket path and the write
 * queue's entries with their copies. */
#define MTYPE_MESSAGE_ENTRY 96
#define MTYPE_MESSAGE_ENDPOINT 97
#define MTYPE_MESSAGE_PATH 0
#define MTYPE_MESSAGE_QUEUE 0

/* Configuration-line vector and its lines. */
#define MTYPE_CONFIG 689

/* Library context: the record with its log-level record, the default
 * banner and the working directory. */
#define MTYPE_LIB_GLOBALS 703
#define MTYPE_LIB_MOTD 31
#define MTYPE_LIB_CWD 30

/* Virtual routers and VRFs: the records (with a router's name and table of
 * numbers), the logical-entity row and its community, a VRF's name. */
#define MTYPE_VR 0
#define MTYPE_VRF 0
#define MTYPE_VR_ENTITY 0
#define MTYPE_VR_COMMUNITY 173
#define MTYPE_VRF_NAME 68

/* ---- logging (lib/log) ---- */

/* Log handle, its file paths and facility name; the library log files. */
#define MTYPE_ZLOG 698
#define MTYPE_ZLOG_PATH 30
#define MTYPE_ZLOG_FACILITY 0
#define MTYPE_PAL_LOG_FILES 0

/* Collector client. */
#define MTYPE_TESK_CLIENT 778

/* ---- fault recording (lib/fm) ---- */

#define MTYPE_FM 707

/* ---- command plane (lib/cli) ---- */

/* Command engine: the tree, its nodes with their texts, rewritten command
 * records (text and help), argument copies and joined lines, completion
 * lists, and option ranges with the value arrays made from them. */
#define MTYPE_CLI_TREE 0
#define MTYPE_CLI_NODE 0
#define MTYPE_CLI_ELEMENT 0
#define MTYPE_CLI_ARG 0
#define MTYPE_CLI_COMPLETE 0
#define MTYPE_PARSER_UTILS_RANGE 0
#define MTYPE_PARSER_UTILS_ARRAY 0

/* Host record: users, host name, passwords, banner, access-class names and
 * the crypt library's work area. */
#define MTYPE_HOST 694
#define MTYPE_HOST_USER 0
#define MTYPE_HOST_NAME 30
#define MTYPE_HOST_PASSWORD 33
#define MTYPE_HOST_BANNER 31
#define MTYPE_HOST_ACCESS_CLASS 0
#define MTYPE_HOST_CRYPT 0

/* Running configuration: the configuration path, and the texts and paths
 * made while writing and reading it. */
#define MTYPE_HOST_CONFIG_PATH 30
#define MTYPE_HOST_CONFIG_TEXT 689

/* Terminal server and its sessions. */
#define MTYPE_VTY_SERVER 37
#define MTYPE_VTY 38
#define MTYPE_VTY_HIST 39
#define MTYPE_VTY_OUT 41

/* Show server, its connections and their pages. */
#define MTYPE_SHOW 14
#define MTYPE_SHOW_PAGE 15
#define MTYPE_SHOW_SERVER 16

/* Management-module client, its configuration sessions and saved commands. */
#define MTYPE_OMU_CLIENT 34
#define MTYPE_OMU_CONFSES 34
#define MTYPE_OMU_SAVE_CMD 34

/* Report tables. */
#define MTYPE_VREP 708

/* ---- interfaces and SNMP (lib/if, lib/snmp) ---- */

#define MTYPE_IF 42
#define MTYPE_IF_DESC 699
#define MTYPE_CONNECTED 43
#define MTYPE_IFC_LABEL 0
#define MTYPE_GMPLS_IF 86
#define MTYPE_SMUX_SUBTREE 28

/* ---- policy objects (lib/policy) ---- */

/* Prefix lists: the list, its name, its entries and its description. */
#define MTYPE_PREFIX_LIST 57
#define MTYPE_PREFIX_LIST_STR 58
#define MTYPE_PREFIX_LIST_ENTRY 59
#define MTYPE_PREFIX_LIST_DESC 60

/* Route maps: the map, its name (also a called map's name and the name in
 * a pending interface request), an entry, a rule with its text, a match
 * list, and the pending interface request itself. */
#define MTYPE_ROUTE_MAP 61
#define MTYPE_ROUTE_MAP_NAME 62
#define MTYPE_ROUTE_MAP_INDEX 63
#define MTYPE_ROUTE_MAP_RULE 64
#define MTYPE_ROUTE_MAP_RULE_STR 65
#define MTYPE_ROUTE_MAP_MATCH_LIST 67
#define MTYPE_ROUTE_MAP_PENDING 0

/* Access lists: the list with its name, an entry (filter), a list's
 * remark, and the index of a list's entries by identity. */
#define MTYPE_ACCESS_LIST 0
#define MTYPE_ACCESS_LIST_STR 0
#define MTYPE_ACCESS_FILTER 0
#define MTYPE_ACCESS_LIST_REMARK 55
#define MTYPE_ACCESS_LIST_INDEX 0

/* Key chains: the chain, its name, a key, the key's string. */
#define MTYPE_KEYCHAIN 69
#define MTYPE_KEYCHAIN_NAME 70
#define MTYPE_KEYCHAIN_KEY 71
#define MTYPE_KEYCHAIN_KEY_STRING 72

/* ---- teskd ---- */

#define MTYPE_TESK_GLOBALS 773
#define MTYPE_TESK_SERVER_CLIENT 774
#define MTYPE_TESK_SERVER 775
#define MTYPE_TESK_TERM 776
#define MTYPE_TESK_VR 777
#define MTYPE_PAL_TESK_FILE 779
#define MTYPE_PAL_TESK_STR 780

/* ---- module clients (lib/clients) ---- */

/* CPM client (with its server path), its connection handler, and a message
 * kept while a synchronous exchange waited. */
#define MTYPE_CPM_CLIENT 994
#define MTYPE_CPM_CLIENT_HANDLER 995
#define MTYPE_CPM_PENDING_MSG 999

/* CPM server, a connection's entry, a client-id group, and a queued
 * message with its copy. */
#define MTYPE_CPM_SERVER 996
#define MTYPE_CPM_SERVER_ENTRY 997
#define MTYPE_CPM_SERVER_GROUP 998
#define MTYPE_CPM_MSG_QUEUE_NODE 1000
#define MTYPE_CPM_MSG_QUEUE_BUF 1001

/* BFD client, its connection, and a received message kept for later. */
#define MTYPE_BFD_CLIENT 770
#define MTYPE_BFD_CLIENT_CONNECTION 771
#define MTYPE_BFD_PENDING_MSG 772

/* ---- GMPLS objects (lib/if) ---- */

/* An object's attached block (owned by the owning module), an SRLG value,
 * a data link, a TE link and a data link's bandwidth block. */
#define MTYPE_GMPLS_EXT 76
#define MTYPE_GMPLS_SRLG 88
#define MTYPE_DATA_LINK 89
#define MTYPE_TE_LINK 90
#define MTYPE_TE_BW 94

/* ---- GMPLS control channels and adjacencies (lib/if) ---- */

#define MTYPE_GMPLS_CONTROL_CHANNEL 91
#define MTYPE_GMPLS_CONTROL_ADJ 92
/* The owning module's block attached to a channel or an adjacency. */
#define MTYPE_GMPLS_CC_EXT 87

/* ---- SNMP sub-agent (lib/snmp) ---- */

/* The SMUX password, identity OIDs, and varbinds with their values. */
#define MTYPE_SMUX_PASSWD 29
#define MTYPE_SMUX_OID 0
#define MTYPE_SMUX_VARBIND 0
/* An association with the agent and the Sets it keeps. */
#define MTYPE_SMUX_ASSOC 0

/* ---- RIB messages and client (lib/clients) ---- */

/* Heap nexthop arrays of the route records, used past the inline ones. */
#define MTYPE_RIB_NEXTHOP_IPV4 1008
#define MTYPE_RIB_NEXTHOP_IPV6 1009

/* ---- kernel interface (lib/kernel) ---- */

/* A netlink socket record and its name. */
#define MTYPE_NETLINK_SOCK 0
#define MTYPE_NETLINK_NAME 0
/* The text of the IPv6 neighbour file and the array of its entries, both
 * the caller's to free. */
#define MTYPE_IPV6_NBR_TEXT 0
#define MTYPE_IPV6_NBR_ENTRY 0

#endif
