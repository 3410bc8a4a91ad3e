// The privacy policy that a signed-in player accepts or declines, as CommonMark.
export const PRIVACY_POLICY_TEXT = `**To provide the Skarvelion service and its applications, Vellmark Systems Ltd. ("we", "us"), the operator of Skarvelion, needs to collect, store, process and use certain data about you and the devices you play on.**

**By agreeing to this privacy policy you consent to that collection, storage, processing and use of your data as described below.**

**The sections below set out which data we collect, why and how we use it, how long we keep it, and the rights you have over it.**

## Your data protection rights

You are entitled to the following rights over your personal data.

### The right to access

You have the right to ask us for copies of your personal data.

### The right to rectification

You have the right to ask us to correct any information you believe is inaccurate, and to complete information you believe is incomplete.

### The right to erasure

You have the right to ask us to erase your personal data, under certain conditions.

### The right to restrict processing

You have the right to ask us to restrict the processing of your personal data, under certain conditions.

### The right to data portability

You have the right to ask us to transfer the data we have collected to another organisation, or directly to you, under certain conditions.

If you make a request, we have one month to respond to you. To exercise any of these rights, write to us at privacy@skarvelion.net.

## Changes to this privacy policy

We review this privacy policy regularly. When it changes, every player is asked to agree to the new version before using the launcher again. This privacy policy was last updated on 1 December 2026.

## How to contact us

If you have any questions about this privacy policy, the data we hold on you, or you would like to exercise one of your data protection rights, contact us:

- by e-mail: privacy@skarvelion.net
- by post: Vellmark Systems Ltd., Data Protection, 14 Harrow Quay, Eastmere

## Our web services

### What data do we collect?

When you create an account, our web services collect your e-mail address and your country.

### How do we collect your data?

You provide the data directly when you enlist for an account or change your account details on our website or in the launcher.

### How will we use your data?

We use your e-mail address to identify your account, to sign you in and to send you messages about your account, such as a password reset. We use your country to offer you the right game servers and to meet our legal obligations.

### How do we store your data?

Your data is stored on servers within the European Economic Area, encrypted in transit and at rest, and only our operations staff can reach it.

## Marketing

We do not contact players for marketing purposes, and we do not pass your data to others for their marketing.

## Cookies

### What are cookies?

Cookies are small text files placed on your computer to collect standard internet log information and visitor behaviour information. When you visit our website, we may collect information from you automatically through cookies or similar technology.

### How do we use cookies?

We use cookies to keep you signed in and to remember your preferences on our website.

### What types of cookies do we use?

- Functionality: cookies that recognise you on our website and remember your previously selected preferences, such as your language and your session.

We use no advertising or tracking cookies.

### How to manage cookies

You can set your browser not to accept cookies. In that case some of our website's features may not work.

## The launcher and related applications

The Skarvelion launcher uses our web services for your account and for signing in. In addition, it collects the further data described below from the computer it runs on.

### Purpose of the processing

We process this data to keep play fair: to detect and stop cheating, and to prevent unauthorised interaction with the game client, such as modified clients or automation tools.

### Legal basis

We process this data on the basis of your consent, which you give by accepting this policy, and of our legitimate interest in keeping the game fair for all players.

### Recipients

The data is processed by Vellmark Systems Ltd. and by the hosting provider that runs our servers on our behalf. It is not sold or passed to anyone else.

### Categories of data

- your IP address
- the e-mail address of your account
- game identifiers, such as your account and character identifiers
- hardware device information and identifiers: serial numbers, makers and kinds of components of your motherboard, BIOS, processor, disk drives and graphics devices, and your operating system

### Storage

The data is stored together with your account data, on the same servers and with the same protection as described under "Our web services".

### Duration of storage

We keep this data for as long as your account exists, and delete it within 90 days after your account has been closed, unless a ban for cheating requires us to keep it for longer.

### Your rights as a data subject

You have all the data protection rights described above for this data too. You can withdraw your consent at any time by writing to privacy@skarvelion.net; without it, the launcher can no longer be used.
`;
