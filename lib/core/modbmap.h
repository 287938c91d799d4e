/* Module numbers, module names and module sets. */
#ifndef KORVI_LIB_CORE_MODBMAP_H
#define KORVI_LIB_CORE_MODBMAP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The module numbers, named once: the library and the daemons test for
 * these names, never for the bare numbers. 1 is the network-services module
 * and 26 the hardware-services module (the two that own the kernel), 18 the
 * management module, 30 the log daemon. */
#define MODULE_ID_RAQ 1
#define MODULE_ID_RIP 2
#define MODULE_ID_RIPNG 3
#define MODULE_ID_OSPF 4
#define MODULE_ID_OSPF6 5
#define MODULE_ID_ISIS 6
#define MODULE_ID_FENWA 7
#define MODULE_ID_LDP 8
#define MODULE_ID_RSVP 9
#define MODULE_ID_MRIB 10
#define MODULE_ID_PIM 11
#define MODULE_ID_DVMRP 12
#define MODULE_ID_AUTH 13
#define MODULE_ID_LACP 14
#define MODULE_ID_STP 15
#define MODULE_ID_RSTP 16
#define MODULE_ID_MSTP 17
#define MODULE_ID_OMU 18
#define MODULE_ID_OMUSH 19
#define MODULE_ID_SVCM 20
#define MODULE_ID_PIMPKTGEN 21
#define MODULE_ID_AUX 22
#define MODULE_ID_RMON 23
#define MODULE_ID_GEX 24
#define MODULE_ID_DVT 26
#define MODULE_ID_OAM 28
#define MODULE_ID_LMP 29
#define MODULE_ID_TESK 30
#define MODULE_ID_ELMI 31
#define MODULE_ID_TRILL 33
#define MODULE_ID_PTP 34
#define MODULE_ID_SPB 36
#define MODULE_ID_SYNCE 37
#define MODULE_ID_VPORTMGR 38
#define MODULE_ID_VRRP 39
#define MODULE_ID_NDD 40
#define MODULE_ID_RIB 42
#define MODULE_ID_LSM 43
#define MODULE_ID_BGP 44
#define MODULE_ID_HOSTMIB 45
#define MODULE_ID_L2MRIB 46
#define MODULE_ID_ECP 47
#define MODULE_ID_PRAS 48
#define MODULE_ID_MLAG 49
#define MODULE_ID_SFLOW 50
#define MODULE_ID_UDLD 51

/* Module n is bit n % 32 of word n / 32; modules 0 to 95. */
typedef struct modbmap {
    uint32_t bmap[3];
} modbmap;

/* Display name ("Unknown" when the module has none) and daemon name
 * ("unknown"). */
const char *modname_strl(int module);
const char *modname_strs(int module);
/* Routing-information route type of a routing module, or -1. */
int modname_to_route_type(int module);

/* The module number is taken as an unsigned byte; numbers above 95 have no
 * bit and give the empty bitmap. */
modbmap modbmap_id2bit(int module);
modbmap modbmap_or(modbmap a, modbmap b);
modbmap modbmap_and(modbmap a, modbmap b);
modbmap modbmap_sub(modbmap a, modbmap b);
/* OR of count bitmaps given by address (count taken as an unsigned byte). */
modbmap modbmap_vor(int count, const modbmap *first, ...);
int modbmap_check(modbmap a, modbmap b);
int modbmap_isempty(modbmap a);
int modbmap_first_id(modbmap a);
void modbmap_print(modbmap a);
/* Builds every module set below; they are empty until then. */
int modbmap_init_all(void);

/* Sets of one module. */
extern modbmap PM_RAQ;
extern modbmap PM_RIP;
extern modbmap PM_RIPNG;
extern modbmap PM_OSPF;
extern modbmap PM_OSPF6;
extern modbmap PM_ISIS;
extern modbmap PM_FENWA;
extern modbmap PM_LDP;
extern modbmap PM_RSVP;
extern modbmap PM_MRIB;
extern modbmap PM_PIM;
extern modbmap PM_DVMRP;
extern modbmap PM_AUTH;
extern modbmap PM_LACP;
extern modbmap PM_STP;
extern modbmap PM_RSTP;
extern modbmap PM_MSTP;
extern modbmap PM_OMU;
extern modbmap PM_OMUSH;
extern modbmap PM_PIMPKTGEN;
extern modbmap PM_RMON;
extern modbmap PM_GEX;
extern modbmap PM_DVT;
extern modbmap PM_OAM;
extern modbmap PM_LMP;
extern modbmap PM_TESK;
extern modbmap PM_ELMI;
extern modbmap PM_TRILL;
extern modbmap PM_PTP;
extern modbmap PM_QCN;
extern modbmap PM_SPB;
extern modbmap PM_SYNCE;
extern modbmap PM_VPORTMGR;
extern modbmap PM_VRRP;
extern modbmap PM_NDD;
extern modbmap PM_RIB;
extern modbmap PM_LSM;
extern modbmap PM_BGP;
extern modbmap PM_HOST_MIB;
extern modbmap PM_L2MRIB;
extern modbmap PM_ECP;
extern modbmap PM_PLATFORM_RAS;
extern modbmap PM_MLAG;
extern modbmap PM_SFLOW;
extern modbmap PM_UDL;
extern modbmap PM_FENWA_TELNET;
extern modbmap PM_FENWA_SSH;
extern modbmap PM_FENWA_SYSLOG;
extern modbmap PM_FENWA_RADIUS;
extern modbmap PM_FENWA_TACACS;
extern modbmap PM_FENWA_LDAP;
extern modbmap PM_FENWA_NTP;
extern modbmap PM_FENWA_DHCP;
extern modbmap PM_FENWA_DNS;
extern modbmap PM_FENWA_SNMP;
extern modbmap PM_FENWA_AAA;

/* Copies of another set, and the empty set. */
extern modbmap PM_IGMP;
extern modbmap PM_MLD;
extern modbmap PM_MRIB4;
extern modbmap PM_MRIB6;
extern modbmap PM_MRIB4_IF;
extern modbmap PM_MRIB6_IF;
extern modbmap PM_IGMP_IF;
extern modbmap PM_MLD_IF;
extern modbmap PM_NPF;
extern modbmap PM_RMM;
extern modbmap PM_IFRMAP;
extern modbmap PM_HOSTNAME;
extern modbmap PM_EMPTY;

/* Sets of several modules. */
extern modbmap PM_UCAST;
extern modbmap PM_MCAST;
extern modbmap PM_MCAST_VR;
extern modbmap PM_MPLS;
extern modbmap PM_XSTP;
extern modbmap PM_L2;
extern modbmap PM_ALL;
extern modbmap PM_LOG;
extern modbmap PM_FM;
extern modbmap PM_AM;
extern modbmap PM_IF;
extern modbmap PM_IFDESC;
extern modbmap PM_TUN_IF;
extern modbmap PM_CA;
extern modbmap PM_CC;
extern modbmap PM_TEL;
extern modbmap PM_VR;
extern modbmap PM_VR1;
extern modbmap PM_VR2;
extern modbmap PM_VR_VRRP;
extern modbmap PM_VRF;
extern modbmap PM_CAL;
extern modbmap PM_PREFIX;
extern modbmap PM_RMAP;
extern modbmap PM_ACCESS;
extern modbmap PM_DISTRIBUTE;
extern modbmap PM_KEYCHAIN;
extern modbmap PM_SNMP_DBG;

#ifdef __cplusplus
}
#endif

#endif
